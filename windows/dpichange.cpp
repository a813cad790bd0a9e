#include "dpichange.h"

#include <QByteArray>

#include <windows.h>

namespace dpichange {

void keepRectangle(const QByteArray& eventType, void* message)
{
    if (eventType != "windows_generic_MSG")
        return;
    const MSG* msg = static_cast<const MSG*>(message);
    RECT present;
    if (msg->message == WM_DPICHANGED && GetWindowRect(msg->hwnd, &present))
        *reinterpret_cast<RECT*>(msg->lParam) = present;
}

} // namespace dpichange
