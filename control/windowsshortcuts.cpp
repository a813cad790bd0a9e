/*
 * Turns key combinations into system hotkeys and their messages into activated signals. bind()
 * drops the earlier set, translates each key to a virtual-key code and modifiers, registers it and
 * answers each request with bound or refused. The window procedure goes the other way: the
 * window's user data leads it to the object, and the hotkey's number leads it to an entry of ids.
 * The list therefore has to keep the order of the requests last bound, refused ones included.
 */
#include "windowsshortcuts.h"

#include <iterator>

namespace {

const wchar_t* const windowClass = L"NoctavelGlobalShortcuts";

struct VirtualKey
{
    int key;
    UINT code;
};

// Keys whose virtual-key code is not their character.
const VirtualKey namedKeys[] = {
    { Qt::Key_Space, VK_SPACE },
    { Qt::Key_Escape, VK_ESCAPE },
    { Qt::Key_Tab, VK_TAB },
    { Qt::Key_Backspace, VK_BACK },
    { Qt::Key_Return, VK_RETURN },
    { Qt::Key_Enter, VK_RETURN },
    { Qt::Key_Insert, VK_INSERT },
    { Qt::Key_Delete, VK_DELETE },
    { Qt::Key_Pause, VK_PAUSE },
    { Qt::Key_Print, VK_SNAPSHOT },
    { Qt::Key_Home, VK_HOME },
    { Qt::Key_End, VK_END },
    { Qt::Key_Left, VK_LEFT },
    { Qt::Key_Up, VK_UP },
    { Qt::Key_Right, VK_RIGHT },
    { Qt::Key_Down, VK_DOWN },
    { Qt::Key_PageUp, VK_PRIOR },
    { Qt::Key_PageDown, VK_NEXT },
    { Qt::Key_ScrollLock, VK_SCROLL },
    { Qt::Key_Menu, VK_APPS },
    { Qt::Key_Help, VK_HELP },
    { Qt::Key_VolumeDown, VK_VOLUME_DOWN },
    { Qt::Key_VolumeMute, VK_VOLUME_MUTE },
    { Qt::Key_VolumeUp, VK_VOLUME_UP },
    { Qt::Key_MediaPlay, VK_MEDIA_PLAY_PAUSE },
    { Qt::Key_MediaTogglePlayPause, VK_MEDIA_PLAY_PAUSE },
    { Qt::Key_MediaStop, VK_MEDIA_STOP },
    { Qt::Key_MediaPrevious, VK_MEDIA_PREV_TRACK },
    { Qt::Key_MediaNext, VK_MEDIA_NEXT_TRACK },
};

// The keypad's, which Qt tells apart by Qt::KeypadModifier.
const VirtualKey keypadKeys[] = {
    { Qt::Key_Asterisk, VK_MULTIPLY },
    { Qt::Key_Plus, VK_ADD },
    { Qt::Key_Minus, VK_SUBTRACT },
    { Qt::Key_Period, VK_DECIMAL },
    { Qt::Key_Comma, VK_SEPARATOR },
    { Qt::Key_Slash, VK_DIVIDE },
    { Qt::Key_Enter, VK_RETURN },
};

// Gives the first entry for the key. 0 can stand for "not found" because no entry holds it as a
// code.
UINT fromTable(const VirtualKey* begin, const VirtualKey* end, int key)
{
    for (const VirtualKey* entry = begin; entry != end; ++entry) {
        if (entry->key == key)
            return entry->code;
    }
    return 0;
}

// The virtual-key code of the combination's key, and the modifiers it needs besides (Shift for
// a character that is the shifted one of its key). 0 where this keyboard has no such key.
UINT virtualKey(const KeyCombination& keys, UINT* modifiers)
{
    const int key = keys.key;
    // The keypad is settled in this branch: a key its table lacks gives 0 instead of falling
    // through to the key of the same name on the main block. Keypad 7 is 0x60 + 7 = 0x67.
    if (keys.modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return VK_NUMPAD0 + UINT(key - Qt::Key_0);
        return fromTable(std::begin(keypadKeys), std::end(keypadKeys), key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + UINT(key - Qt::Key_F1);
    // Qt and Windows both number these keys by their ASCII character, so A is 0x41 in either.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return UINT(key);
    if (const UINT code = fromTable(std::begin(namedKeys), std::end(namedKeys), key))
        return code;
    // Qt's keys without a character lie from 0x01000000 up; cut down to a wchar_t they would pass
    // for some unrelated character.
    if (key > 0xffff)
        return 0;
    // A character: where the keyboard's layout has it.
    const SHORT scan = VkKeyScanW(wchar_t(QChar(key).toLower().unicode()));
    // -1 means that the layout lacks the character. The high byte holds the modifiers it takes: 1
    // is Shift, while 2 and 4 are Ctrl and Alt, which are turned down. On a US layout "!" gives
    // 0x0131, so Shift is added and the code is 0x31, the key 1.
    if (scan == -1 || (HIBYTE(scan) & ~1))
        return 0;
    if (HIBYTE(scan) & 1)
        *modifiers |= MOD_SHIFT;
    return LOBYTE(scan);
}

} // namespace

WindowsShortcuts::WindowsShortcuts()
{
    WNDCLASSEXW description {};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = &WindowsShortcuts::windowProcedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = windowClass;
    RegisterClassExW(&description); // fails harmlessly once registered
    window = CreateWindowExW(0, windowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    // The window procedure is static and finds its object here. Messages sent while the window is
    // being made come before this and see a null pointer.
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
}

WindowsShortcuts::~WindowsShortcuts()
{
    // UnregisterHotKey needs the window the hotkeys were registered with, so they go before it
    // does.
    unregisterAll();
    if (window)
        DestroyWindow(window);
}

void WindowsShortcuts::unregisterAll()
{
    // Some of these numbers may belong to refused requests; for them the call merely fails.
    for (int id = 1; id <= ids.size(); ++id)
        UnregisterHotKey(window, id);
    ids.clear();
}

void WindowsShortcuts::bind(const QVector<Request>& requests)
{
    unregisterAll();
    for (const Request& request : requests) {
        // Appended before the outcome is known, so that ids.size() is this request's number: the
        // first gets 1, which windowProcedure() turns back into index 0.
        ids << request.id;
        UINT modifiers = MOD_NOREPEAT;
        const UINT code = virtualKey(request.keys, &modifiers);
        if (request.keys.modifiers & Qt::ShiftModifier)
            modifiers |= MOD_SHIFT;
        if (request.keys.modifiers & Qt::ControlModifier)
            modifiers |= MOD_CONTROL;
        if (request.keys.modifiers & Qt::AltModifier)
            modifiers |= MOD_ALT;
        if (request.keys.modifiers & Qt::MetaModifier)
            modifiers |= MOD_WIN;
        if (!code) {
            emit refused(request.id, QStringLiteral("no key of this keyboard gives it"));
        } else if (window && RegisterHotKey(window, ids.size(), modifiers, code)) {
            emit bound(request.id, request.keys.toString());
        } else {
            // Read before anything else can overwrite it. Without a window RegisterHotKey was not
            // called, so the error is supplied here.
            const DWORD error = window ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE;
            emit refused(request.id,
                error == ERROR_HOTKEY_ALREADY_REGISTERED
                    ? QStringLiteral("another program holds it already")
                    : QStringLiteral("Windows refused it: ") + qt_error_string(int(error)));
        }
    }
}

LRESULT CALLBACK WindowsShortcuts::windowProcedure(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HOTKEY) {
        auto* self = reinterpret_cast<WindowsShortcuts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const int index = int(wParam) - 1;
        // A number outside the present list is ignored.
        if (self && index >= 0 && index < self->ids.size())
            emit self->activated(self->ids.at(index));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
