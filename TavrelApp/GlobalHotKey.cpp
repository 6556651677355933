/*
 * Grabs one key chord on the X server's root window and turns its presses into calls of a stored
 * action. Registering looks up the key and modifier bits in the server's own keyboard maps, asks
 * for the grab once per lock-key variant, then installs a native event filter. The filter compares
 * raw key events with the current grab and queues the action on the event loop. The grab is shared
 * state between both sides: while it is null, the filter lets events through and a queued press
 * does nothing.
 */
#include "TavrelApp/GlobalHotKey.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/platform/Beep.hpp"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <vector>

namespace corvane {

namespace {

constexpr xcb_keysym_t keysymR = 0x0072;        // XK_r
constexpr xcb_keysym_t keysymSuperL = 0xffeb;   // XK_Super_L
constexpr xcb_keysym_t keysymNumLock = 0xff7f;  // XK_Num_Lock

int filtersInstalled = 0;

// Null without an application object or when Qt runs on a platform other than X11.
xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The modifier bit (Mod1…Mod5, Shift, Lock, Control) whose keys include `keysym` in the server's
// modifier map `map`; 0 when none.
uint16_t modifierOf(const xcb_get_modifier_mapping_reply_t* map, xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    if (!map) return 0;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes) return 0;
    uint16_t mask = 0;
    // The map is eight rows of keycodes, one per modifier bit, padded with zeros. With 4 keys per
    // modifier, row 6 covers entries 24 to 27, and a match there gives 1 << 6 = 64, which is Mod4.
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map);
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier)
        for (int i = 0; i < perModifier && !mask; ++i) {
            const xcb_keycode_t key = keys[modifier * perModifier + i];
            for (const xcb_keycode_t* code = codes; key != 0 && *code != XCB_NO_SYMBOL; ++code)
                if (*code == key) mask = uint16_t(1u << modifier);
        }
    std::free(codes);
    return mask;
}

}  // namespace

// What is grabbed: the chord's key and modifiers on the root window, with each variant of the
// Lock and NumLock bits that the user may have on.
struct GlobalHotKey::Grab {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t keycode = 0;
    uint16_t modifiers = 0;
    uint16_t ignored = 0;  // Lock and NumLock
    std::vector<uint16_t> grabbed;
    // Starts false with each new grab, since registering builds a fresh Grab.
    bool held = false;  // between a press and its release: a repeat is not a new press
};

class GlobalHotKey::Filter final : public QAbstractNativeEventFilter {
public:
    explicit Filter(GlobalHotKey& owner) : owner_(owner) {}

    // Returning true ends the event's handling here; false passes it on to Qt.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        Grab* grab = owner_.grab_.get();
        if (!grab || type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client, so it is masked off before
        // comparing the type.
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (key->event != grab->root || key->detail != grab->keycode) return false;
        // Releases are matched before the modifiers are looked at: the user may let go of Ctrl or
        // Super first, and the press must still end or the next one would count as a repeat.
        if (kind == XCB_KEY_RELEASE) {
            grab->held = false;
            return true;
        }
        // The low eight bits are the keyboard modifiers; the pointer button bits above them are
        // dropped. Lock and NumLock are ignored, but an extra Shift makes it a different chord.
        if ((key->state & 0xff & ~grab->ignored) != grab->modifiers) return false;
        // Qt asks for detectable auto-repeat: a held key sends presses without releases.
        if (grab->held) return true;
        grab->held = true;
        // Run from the event loop, not from inside the reading of X events.
        QMetaObject::invokeMethod(&owner_, [owner = &owner_] { owner->pressed(); }, Qt::QueuedConnection);
        return true;
    }

private:
    GlobalHotKey& owner_;
};

GlobalHotKey& GlobalHotKey::shared() {
    static GlobalHotKey* instance = new GlobalHotKey;
    return *instance;
}

GlobalHotKey::GlobalHotKey() = default;
// Defined here, where Grab and Filter are complete types, because the unique_ptr members need that
// to delete them.
GlobalHotKey::~GlobalHotKey() = default;

int GlobalHotKey::installedFilters() { return filtersInstalled; }

bool GlobalHotKey::availableHere() {
    // XWayland offers an X connection too, so the platform name alone does not settle it; the two
    // environment variables rule out a Wayland session.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11Connection()) return false;
    if (qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0) return false;
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Emits only on a real change, so registering again while already on stays silent.
void GlobalHotKey::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
}

// Leaves state, action and filter alone; callers set the state afterwards.
void GlobalHotKey::release() {
    if (!grab_) return;
    for (uint16_t modifiers : grab_->grabbed)
        xcb_ungrab_key(grab_->connection, grab_->keycode, grab_->root, modifiers);
    // Requests wait in a client-side buffer; without the flush the server could keep the chord
    // grabbed until something else is sent.
    xcb_flush(grab_->connection);
    grab_.reset();
}

void GlobalHotKey::registerKey(std::function<void()> action) {
    release();
    action_ = std::move(action);
    if (!availableHere()) {
        setState(State::unavailable);
        return;
    }
    xcb_connection_t* connection = x11Connection();
    auto grab = std::make_unique<Grab>();
    grab->connection = connection;
    grab->root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    if (!symbols) {
        setState(State::refused);
        return;
    }
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysymR)) {
        grab->keycode = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
        std::free(codes);
    }
    // One round trip for the modifier map, which both lookups read.
    xcb_get_modifier_mapping_reply_t* map = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection),
                                                                           nullptr);
    uint16_t super = modifierOf(map, symbols, keysymSuperL);
    uint16_t numLock = modifierOf(map, symbols, keysymNumLock);
    std::free(map);
    xcb_key_symbols_free(symbols);
    // Keycode 0 stands for any key in a grab request, so going on without a key for R would take
    // far more than the chord.
    if (grab->keycode == 0) {
        setState(State::refused);
        return;
    }
    // The usual layout when the map does not say: Super on Mod4, NumLock on Mod2.
    if (!super) super = XCB_MOD_MASK_4;
    if (!numLock) numLock = XCB_MOD_MASK_2;
    // With Super on Mod4 this is 4 + 8 + 64 = 76. With NumLock on Mod2, the variants grabbed below
    // are 76, 78, 92 and 94.
    grab->modifiers = uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | super);
    grab->ignored = uint16_t(XCB_MOD_MASK_LOCK | numLock);

    bool refused = false;
    for (uint16_t extra : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock)}) {
        const uint16_t modifiers = grab->modifiers | extra;
        xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 0, grab->root, modifiers, grab->keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer to this one request, so a refusal is known here instead of
        // arriving later as an error event.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            refused = true;
            continue;
        }
        grab->grabbed.push_back(modifiers);
    }
    // Stored before the refusal is handled, because release() ungrabs only what grab_ lists.
    grab_ = std::move(grab);
    if (refused) {
        // Half a grab would work only with some lock keys on; none is clearer.
        release();
        setState(State::refused);
        return;
    }
    // Installed once and kept across later releases and registrations; it reads the owner's
    // current grab at each event.
    if (!filter_) {
        filter_ = std::make_unique<Filter>(*this);
        qGuiApp->installNativeEventFilter(filter_.get());
        ++filtersInstalled;
    }
    setState(State::on);
}

void GlobalHotKey::unregister() {
    release();
    action_ = nullptr;
    setState(availableHere() ? State::off : State::unavailable);
}

// Runs from the queue, so the key may have been unregistered since the press; both are checked
// again.
void GlobalHotKey::pressed() {
    if (grab_ && action_) action_();
}

// Can be called after any settings change: registering again drops the earlier grab and replaces
// the action.
void syncHotKey(Settings& settings, GlobalHotKey& hotKey, std::function<void()> action) {
    if (settings.showInMenuBar() && settings.menuBarShortcut()) hotKey.registerKey(std::move(action));
    else hotKey.unregister();
}

void hotKeyAction(AppModel& model, Beep& beep) {
    if (!model.restoreClipboard()) beep.beep();
}

}  // namespace corvane
