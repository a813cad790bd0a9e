#pragma once

#include "globalshortcuts.h"

#include <QStringList>

#include <windows.h>

// RegisterHotKey for each combination, on a message-only window of its own: Windows posts
// WM_HOTKEY to it whatever window has the focus, also while a modal loop that is not Qt's runs
// (a thread's own messages would be lost there). MOD_NOREPEAT: a held key acts once. A
// combination another program registered first is refused.
class WindowsShortcuts : public GlobalShortcuts
{
    Q_OBJECT

public:
    WindowsShortcuts();
    ~WindowsShortcuts() override;

    void bind(const QVector<Request>& requests) override;

private:
    static LRESULT CALLBACK windowProcedure(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void unregisterAll();

    HWND window = nullptr;
    // A hotkey's id is its index here plus one.
    QStringList ids;
};
