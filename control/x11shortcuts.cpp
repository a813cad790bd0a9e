/*
 * Holds key grabs on the X server and turns the key events they bring into activated signals.
 * bind() stores the requests, connects on first use, reads the keyboard's mapping and then grabs;
 * this order matters, because grab() takes its keycodes and modifier masks from what
 * readKeyboard() stored. From then on the socket notifier drives readEvents(), which matches
 * presses against the same list of grabs and, when the mapping has changed, reads it and grabs
 * everything again. A lost display leaves the connection null, and the next bind() connects anew.
 */
#include "x11shortcuts.h"

#include "xkeysym.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>
// The XKB header names a member "explicit", which C++ reserves (Qt's own xcb code does the same).
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace {

constexpr uint8_t badAccess = 10;

constexpr uint32_t keysymAltL = 0xffe9;
constexpr uint32_t keysymAltR = 0xffea;
constexpr uint32_t keysymSuperL = 0xffeb;
constexpr uint32_t keysymSuperR = 0xffec;
constexpr uint32_t keysymNumLock = 0xff7f;

// xcb hands over replies allocated with malloc, so they have to be freed with free and not delete.
template<typename Reply> struct FreeReply
{
    void operator()(Reply* reply) const { std::free(reply); }
};
template<typename Reply> using ReplyPointer = std::unique_ptr<Reply, FreeReply<Reply>>;

} // namespace

X11Shortcuts::X11Shortcuts() = default;

X11Shortcuts::~X11Shortcuts()
{
    disconnectFromDisplay();
}

bool X11Shortcuts::connectToDisplay()
{
    if (connection)
        return true;
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect gives a connection object even when it fails, and that too has to go through
    // xcb_disconnect to be released.
    if (xcb_connection_has_error(connection)) {
        disconnectFromDisplay();
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display's name may choose a screen: ":0.1" sets screenNumber to 1, one step on from the
    // first root.
    for (int i = 0; screens.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0) {
        disconnectFromDisplay();
        return false;
    }
    root = screens.data->root;
    // Done before the mapping is first read, so that a change made after the reading is already
    // reported.
    useKeyboardExtension();
    notifier = std::make_unique<QSocketNotifier>(
        xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &X11Shortcuts::readEvents);
    return true;
}

// A held key repeats as presses alone, without the release the server would otherwise send
// before each: one press is one action, as with Windows' MOD_NOREPEAT. A client of the keyboard
// extension learns of another keyboard mapping from it, no longer from the core protocol.
void X11Shortcuts::useKeyboardExtension()
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (!extension || !extension->present)
        return;
    // The server wants the extension's version (here 1.0) agreed on for this connection before it
    // takes the extension's other requests.
    ReplyPointer<xcb_xkb_use_extension_reply_t> use(
        xcb_xkb_use_extension_reply(connection, xcb_xkb_use_extension(connection, 1, 0), nullptr));
    if (!use || !use->supported)
        return;
    // The flag stands twice, as the one to change and as its new value. The reply is fetched only
    // to be freed.
    std::free(xcb_xkb_per_client_flags_reply(connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    // Limited to a new keyboard and to changes of the two tables that readKeyboard() reads.
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    xcb_xkb_select_events(
        connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
    // All the extension's events share this one number, with their kind in a further byte, so
    // readEvents() can compare against it alone.
    keyboardEvent = extension->first_event;
}

void X11Shortcuts::disconnectFromDisplay()
{
    // The notifier watches the connection's file descriptor, which xcb_disconnect closes, so it
    // has to go first.
    notifier.reset();
    if (connection)
        xcb_disconnect(connection); // which ends every grab
    connection = nullptr;
}

void X11Shortcuts::bind(const QVector<Request>& requests)
{
    // This empties only the list; the server keeps the old grabs until grabAll() releases them.
    grabs.clear();
    for (const Request& request : requests)
        grabs.append({ request, {}, 0, false });
    if (!connectToDisplay()) {
        for (const Grab& grab : qAsConst(grabs))
            emit refused(grab.request.id, QStringLiteral("there is no X display to take it on"));
        grabs.clear();
        return;
    }
    readKeyboard();
    grabAll();
}

bool X11Shortcuts::readKeyboard()
{
    // Kept to compare with at the end, so that a notice without a real change causes no new
    // grabbing.
    const QVector<uint32_t> keysymsBefore = keysyms;
    const uint16_t masksBefore[] = { altMask, metaMask, numLockMask };
    const xcb_setup_t* setup = xcb_get_setup(connection);
    minKeycode = setup->min_keycode;
    // The protocol's keycodes run from 8 to 255 at most, which is 248 codes and still fits a byte.
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    ReplyPointer<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, minKeycode, count), nullptr));
    keysyms.clear();
    keysymsPerKeycode = 0;
    if (mapping) {
        keysymsPerKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        keysyms = QVector<uint32_t>(symbols, symbols + length);
    }

    // Which of Mod1 to Mod5 the Alt, Super (Qt's Meta) and NumLock keys set; Mod1 and Mod4 are
    // the usual ones.
    altMask = XCB_MOD_MASK_1;
    metaMask = XCB_MOD_MASK_4;
    numLockMask = 0;
    ReplyPointer<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!modifiers || keysymsPerKeycode == 0)
        return keysyms != keysymsBefore;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The reply is a table of eight rows of perModifier keycodes: Shift, Lock, Control, then Mod1
    // to Mod5 as rows 3 to 7. With four codes to a row, Mod4 (row 6) takes codes 24 to 27, and its
    // mask is 1 << 6 = 64. Where a key is found in several rows, the last one counts.
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const int code = codes[modifier * perModifier + i];
            // Where the code's keysyms begin: code 64, with minKeycode 8 and 7 keysyms each,
            // starts at 56 * 7 = 392. Code 0 only fills up a row.
            const int first = (code - minKeycode) * keysymsPerKeycode;
            if (code == 0 || first < 0 || first + keysymsPerKeycode > keysyms.size())
                continue;
            for (int column = 0; column < keysymsPerKeycode; ++column) {
                const uint32_t keysym = keysyms.at(first + column);
                const auto mask = uint16_t(1u << modifier);
                if (keysym == keysymAltL || keysym == keysymAltR)
                    altMask = mask;
                else if (keysym == keysymSuperL || keysym == keysymSuperR)
                    metaMask = mask;
                else if (keysym == keysymNumLock)
                    numLockMask = mask;
            }
        }
    }
    const uint16_t masks[] = { altMask, metaMask, numLockMask };
    // The masks count too: a grab carries them, so it goes stale when Alt moves to another
    // modifier even if every keysym stays.
    return keysyms != keysymsBefore || !std::equal(masks, masks + 3, masksBefore);
}

// With NumLock on Mod2 (0x10) this gives 0, 0x02, 0x10 and 0x12, so four grabs for each keycode;
// without a NumLock modifier it gives two.
QVector<uint16_t> X11Shortcuts::lockCombinations() const
{
    QVector<uint16_t> combinations { 0, XCB_MOD_MASK_LOCK };
    if (numLockMask)
        combinations << numLockMask << uint16_t(numLockMask | XCB_MOD_MASK_LOCK);
    return combinations;
}

// Also runs after a change of mapping, so a request may be answered with bound or refused more
// than once, and differently.
void X11Shortcuts::grabAll()
{
    // Ours only: a client's grabs are its own.
    xcb_ungrab_key(connection, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
    for (Grab& grab : grabs) {
        QString reason;
        if (X11Shortcuts::grab(grab, &reason))
            emit bound(grab.request.id, grab.request.keys.toString());
        else
            emit refused(grab.request.id, reason);
    }
    // The release above only waits in xcb's buffer; with an empty list no grab would follow to
    // send it.
    xcb_flush(connection);
}

// Goes from the keysym to the keycodes that produce it, then to the modifiers, then to one grab
// for each keycode and lock state.
bool X11Shortcuts::grab(Grab& grab, QString* reason)
{
    grab.keycodes.clear();
    grab.held = false;
    const KeyCombination& keys = grab.request.keys;
    // A keysym of 0 skips the search, which leaves no keycodes and so ends in a refusal.
    const uint32_t keysym = XKeysym::of(keys).value;
    // Every key of the keyboard that gives it, by itself or with Shift (then Shift is part of
    // the combination, as "Ctrl+!" is Ctrl+Shift+1 on a US keyboard).
    bool needsShift = false;
    for (int first = 0; keysym && first + keysymsPerKeycode <= keysyms.size();
         first += keysymsPerKeycode) {
        // Column 0 is the key by itself and column 1 the key with Shift. With minKeycode 8 and 7
        // keysyms each, a match at first = 14 is keycode 10.
        for (int column = 0; column < qMin(keysymsPerKeycode, 2); ++column) {
            if (keysyms.at(first + column) == keysym) {
                grab.keycodes << uint8_t(minKeycode + first / keysymsPerKeycode);
                needsShift = needsShift || column == 1;
                // A key with the same keysym in both columns, such as Space, is listed once and
                // needs no Shift.
                break;
            }
        }
    }
    if (grab.keycodes.isEmpty()) {
        *reason = QStringLiteral("no key of this keyboard gives it");
        return false;
    }
    grab.modifiers = 0;
    if (keys.modifiers & Qt::ShiftModifier || needsShift)
        grab.modifiers |= XCB_MOD_MASK_SHIFT;
    if (keys.modifiers & Qt::ControlModifier)
        grab.modifiers |= XCB_MOD_MASK_CONTROL;
    if (keys.modifiers & Qt::AltModifier)
        grab.modifiers |= altMask;
    if (keys.modifiers & Qt::MetaModifier)
        grab.modifiers |= metaMask;

    // All requests go out before the first answer is awaited; checking each at once would cost a
    // round trip per grab.
    QVector<xcb_void_cookie_t> cookies;
    for (uint8_t keycode : qAsConst(grab.keycodes)) {
        for (uint16_t locks : lockCombinations()) {
            cookies << xcb_grab_key_checked(connection, 1, root, uint16_t(grab.modifiers | locks),
                keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    bool taken = false;
    bool failed = false;
    // No early end at the first error: xcb keeps the error of a checked request until it is
    // fetched.
    for (const xcb_void_cookie_t& cookie : qAsConst(cookies)) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            taken = taken || error->error_code == badAccess;
            failed = true;
            std::free(error);
        }
    }
    if (!failed)
        return true;
    // Half a grab would work with NumLock on and not off: none at all.
    ungrab(grab);
    *reason = taken ? QStringLiteral("another program holds it already")
                    : QStringLiteral("the X server refused it");
    return false;
}

// Relies on the keycodes, modifiers and NumLock mask still being those the grab was made with.
// Releasing a combination this client does not hold has no effect, so it also suits a grab that
// succeeded in part.
void X11Shortcuts::ungrab(const Grab& grab)
{
    for (uint8_t keycode : grab.keycodes) {
        for (uint16_t locks : lockCombinations())
            xcb_ungrab_key(connection, keycode, root, uint16_t(grab.modifiers | locks));
    }
}

void X11Shortcuts::readEvents()
{
    // Leaves out the locks and the mouse buttons. Ctrl with NumLock on Mod2 arrives as 0x14; with
    // Alt on Mod1 and Super on Mod4 the mask is 0x4d, which leaves 0x04, plain Ctrl.
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask | metaMask;
    QStringList pressed;
    bool remapped = false;
    // The notifier tells that bytes came, not how many events, so the queue is emptied.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        // The top bit only marks an event that another client sent.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            for (Grab& grab : grabs) {
                if (!grab.keycodes.contains(key->detail))
                    continue;
                // Matched by keycode alone, because the modifiers may have been let go before the
                // key.
                if (type == XCB_KEY_RELEASE) {
                    grab.held = false;
                } else if (!grab.held && (key->state & relevant) == grab.modifiers) {
                    grab.held = true;
                    pressed << grab.request.id;
                }
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            const auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
            // A new order of the mouse buttons does not concern the keys.
            remapped = remapped || mapping->request != XCB_MAPPING_POINTER;
        } else if (keyboardEvent && type == keyboardEvent) {
            // Another keyboard (its first key), or another mapping of this one.
            remapped = true;
        }
        std::free(event);
    }
    // The display went away: Qt ends the program on its own connection.
    if (xcb_connection_has_error(connection)) {
        disconnectFromDisplay();
        return;
    }
    // Grabbing again clears held, so doing it without a real change would let a key still held
    // down act a second time.
    if (remapped && readKeyboard())
        grabAll();
    // Emitted only now, since a receiver may call bind(), which replaces the list that the loop
    // above walks through.
    for (const QString& id : qAsConst(pressed))
        emit activated(id);
}
