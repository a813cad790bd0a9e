#pragma once

#include "globalshortcuts.h"

#include <QVector>

#include <cstdint>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// Passive grabs of keys on the X server's root window, on a connection of its own: the server
// sends the key to this program whatever window has the focus. Each combination is grabbed once
// for every state of CapsLock and NumLock, which the server counts as modifiers. A grab another
// client holds already is refused (BadAccess). When the keyboard's mapping changes (another
// layout, another keyboard), every key is grabbed again at its new code.
class X11Shortcuts : public GlobalShortcuts
{
    Q_OBJECT

public:
    X11Shortcuts();
    ~X11Shortcuts() override;

    void bind(const QVector<Request>& requests) override;

private:
    struct Grab
    {
        Request request;
        QVector<uint8_t> keycodes;
        uint16_t modifiers = 0;
        // Pressed and not yet released: what comes meanwhile is the key repeating.
        bool held = false;
    };

    bool connectToDisplay();
    void useKeyboardExtension();
    void disconnectFromDisplay();
    // True where the mapping differs from the one read before.
    bool readKeyboard();
    void grabAll();
    // False with the reason where the key cannot be grabbed as a whole.
    bool grab(Grab& grab, QString* reason);
    void ungrab(const Grab& grab);
    QVector<uint16_t> lockCombinations() const;
    void readEvents();

    xcb_connection_t* connection = nullptr;
    uint32_t root = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    QVector<Grab> grabs;
    // The keyboard mapping: keysymsPerKeycode keysyms for each code from minKeycode on.
    uint8_t minKeycode = 0;
    int keysymsPerKeycode = 0;
    QVector<uint32_t> keysyms;
    uint16_t altMask = 0;
    uint16_t metaMask = 0;
    uint16_t numLockMask = 0;
    // The first event of the keyboard extension, or 0 without it.
    uint8_t keyboardEvent = 0;
};
