/*
 * Follows the system-wide hot key from its settings switches to the restored clipboard, and checks
 * who holds the key chord on the way. Flipping a switch in the form leads to syncHotKey(), which
 * brings the shared GlobalHotKey in line with the settings, and a press runs hotKeyAction() on the
 * model, with a beep if it fails. The HotKeyX tests need a live X session: they press keys with
 * xdotool, reach the clipboard through xclip and probe the chord over a second X connection. The
 * HotKeySettings tests press no keys and use a clipboard they can read directly.
 */
#include "TavrelApp/GlobalHotKey.hpp"
#include "TavrelApp/MenuBarSettings.hpp"
#include "TavrelApp/platform/Beep.hpp"
#include "support/TrayFixture.hpp"
#include "support/XSession.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace corvane::test {
namespace {

class CountingBeep final : public Beep {
public:
    int count = 0;
    void beep() override { ++count; }
};

// Another X client that tries the chord Ctrl+Alt+Super+R on the root window and keeps what it
// grabbed until it goes.
class OtherClient {
public:
    // X ties a key grab to the client that made it, so the probe needs a connection of its own;
    // over the app's connection a second grab wouldn't be refused. Closing it releases the grab,
    // and copying is barred because two copies would close the same connection.
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(connection_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool grab() {
        // A failed connection also answers false, so false means no more than that the chord
        // wasn't obtained.
        if (xcb_connection_has_error(connection_)) return false;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        // Grabs are made by keycode, and which keycode carries a symbol depends on the keyboard
        // layout, so it's looked up and the first match is taken. The array belongs to the caller
        // and is released with free().
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x0072);
        const xcb_keycode_t keycode = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
        // The checked request waits for the server's verdict: null means the grab was made, and an
        // error comes back when another client already has this key with these modifiers. No
        // NumLock or CapsLock bit is included, so this tries the plain chord alone.
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC));
        const bool ok = error == nullptr;
        std::free(error);
        return ok;
    }

private:
    xcb_connection_t* connection_;
};

bool chordIsFree() {
    // The trial grab ends with `other` at the return, so asking doesn't leave the chord taken.
    OtherClient other;
    return other.grab();
}

// xclip asks through the X server as any other app would. When this process owns the clipboard it
// must answer that request, so its events have to keep running while xclip does.
QString readClipboard() { return runPumping(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}); }

void putOnClipboard(const QString& text) {
    // xclip takes the text from its input and becomes the clipboard's owner in its own time, so
    // callers wait until the text can be read back before they press the chord.
    runPumping(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")}, text.toUtf8());
}

void pressChord() { runPumping(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+super+r")}); }

class HotKeyX : public TrayFixture {
protected:
    CountingBeep beep;
    GlobalHotKey& hotKey = GlobalHotKey::shared();
    std::unique_ptr<MenuBarSettings> form;
    SystemClipboard systemClipboard;

    void SetUp() override { CORVANE_X_SESSION_ONLY(); }
    void TearDown() override {
        // The hot key is shared by the whole process and its callback uses the model and the beep,
        // so it is dropped first. The model belongs to the base fixture, whose members outlive
        // this class's, so it has to go here, before systemClipboard does.
        hotKey.unregister();
        form.reset();
        model.reset();
    }

    void makeForm() {
        // A flipped switch calls back into syncHotKey(), so tests that click need no sync of their
        // own. The press callback looks up `model` when the chord arrives, so one must exist by
        // then.
        form = std::make_unique<MenuBarSettings>(
            settings, hotKey, [this] { syncHotKey(settings, hotKey, [this] { hotKeyAction(*model, beep); }); },
            [] { return false; });
        form->show();
    }
    // The model over the real clipboard.
    AppModel& makeRealModel() {
        model = std::make_unique<AppModel>(store, settings, prompter, systemClipboard);
        return *model;
    }
};

TEST_F(HotKeyX, FreshSettingsGrabNothing) {
    makeRealModel();
    makeForm();
    syncHotKey(settings, hotKey, [] {});
    // The shortcut switch shows its stored default, on, but is disabled and has no effect while
    // the show switch is off. That is why the sync leaves the state off and another client can
    // take the chord.
    EXPECT_FALSE(form->showSwitch()->isChecked());
    EXPECT_TRUE(form->shortcutSwitch()->isChecked());
    EXPECT_FALSE(form->shortcutSwitch()->isEnabled());
    EXPECT_EQ(form->shortcutSwitch()->text(), QStringLiteral("Ctrl+Alt+Super+R restores the clipboard from any app"));
    EXPECT_FALSE(form->hotKeyNote()->isVisible());
    EXPECT_EQ(hotKey.state(), GlobalHotKey::State::off);
    EXPECT_TRUE(chordIsFree());
}

TEST_F(HotKeyX, APressRestoresTheClipboardFromAnyApp) {
    addClients();
    makeRealModel();
    makeForm();
    // The click lands near the left edge, on the box itself: a check box takes clicks on its box
    // and label, so the centre of a wide one could miss. This flip alone must register the hot
    // key, as no sync is called here.
    QTest::mouseClick(form->showSwitch(), Qt::LeftButton, {}, QPoint(5, form->showSwitch()->height() / 2));
    ASSERT_TRUE(settings.showInMenuBar());
    ASSERT_EQ(hotKey.state(), GlobalHotKey::State::on);
    EXPECT_FALSE(chordIsFree());
    struct Case {
        const char* what;
        bool numLock;
        QString copied, restored;
    } cases[] = {
        {"plain", false, QStringLiteral("Dear Maren Vogel,"), QStringLiteral("Dear Ada Lovelace,")},
        {"NumLock on", true, QStringLiteral("Call (212) 555-0134."), QStringLiteral("Call (415) 867-5309.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putOnClipboard(c.copied);
        ASSERT_TRUE(QTest::qWaitFor([&] { return readClipboard() == c.copied; }, 5000));
        // X matches a grab's modifiers exactly and NumLock is one of them, so with it on a grab of
        // the plain chord alone wouldn't fire. The same key is pressed after the check to put the
        // state back, even if the check failed.
        if (c.numLock) runPumping(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});
        pressChord();
        EXPECT_TRUE(QTest::qWaitFor([&] { return readClipboard() == c.restored; }, 10000)) << readClipboard().toStdString();
        if (c.numLock) runPumping(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});
        EXPECT_EQ(beep.count, 0);
    }
    EXPECT_EQ(model->menuBarMessage(), QStringLiteral("Restored 1 value. The clipboard has the real text."));
    EXPECT_EQ(QApplication::activeWindow(), nullptr);  // nothing came forward
}

TEST_F(HotKeyX, APressWithTheKeyLockedBeepsOnce) {
    addClients();
    makeRealModel();
    model->lockAll();
    settings.setShowInMenuBar(true);
    makeForm();
    // The setting was changed in code and not by a click on the form, so the sync has to be called
    // by hand.
    syncHotKey(settings, hotKey, [this] { hotKeyAction(*model, beep); });
    ASSERT_EQ(hotKey.state(), GlobalHotKey::State::on);
    putOnClipboard(QStringLiteral("Dear Maren"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return readClipboard() == QStringLiteral("Dear Maren"); }, 5000));
    pressChord();
    EXPECT_TRUE(QTest::qWaitFor([&] { return beep.count > 0; }, 10000));
    // The wait above returns at the first beep; 300 ms more give a second one time to show up.
    QTest::qWait(300);
    EXPECT_EQ(beep.count, 1);
    EXPECT_EQ(model->menuBarMessage(), QStringLiteral("Choose a key, and unlock it if it has a passphrase."));
    EXPECT_EQ(readClipboard(), QStringLiteral("Dear Maren"));
}

TEST_F(HotKeyX, FlipsLeaveOneGrabAndOneFilter) {
    makeRealModel();
    makeForm();
    QCheckBox* show = form->showSwitch();
    QCheckBox* shortcut = form->shortcutSwitch();
    const QPoint box(5, show->height() / 2);
    // Each round makes four flips and asks the X server after each, so a grab left behind or lost
    // shows at once. Repeating it would also pile up event filters if each registration added one.
    for (int flip = 0; flip < 10; ++flip) {
        QTest::mouseClick(show, Qt::LeftButton, {}, box);
        ASSERT_TRUE(show->isChecked());
        EXPECT_FALSE(chordIsFree()) << "show on, flip " << flip;
        QTest::mouseClick(shortcut, Qt::LeftButton, {}, box);
        EXPECT_TRUE(chordIsFree()) << "shortcut off, flip " << flip;
        QTest::mouseClick(shortcut, Qt::LeftButton, {}, box);
        EXPECT_FALSE(chordIsFree()) << "shortcut on, flip " << flip;
        QTest::mouseClick(show, Qt::LeftButton, {}, box);
        EXPECT_TRUE(chordIsFree()) << "show off, flip " << flip;
        // Off, the hot-key switch keeps its value and waits.
        EXPECT_TRUE(shortcut->isChecked());
        EXPECT_FALSE(shortcut->isEnabled());
    }
    // The last flip released the chord, yet one filter is still counted: it stays installed and
    // serves the next registration.
    EXPECT_EQ(GlobalHotKey::installedFilters(), 1);
}

TEST_F(HotKeyX, AChordHeldElsewhereIsShownAndTriedAgain) {
    makeRealModel();
    settings.setShowInMenuBar(true);
    makeForm();
    {
        // The block limits the rival's grab: `other` disconnects at its end and frees the chord
        // for the second half. Meanwhile the refusal shows in the state and the note, and the
        // switch stays on, since it holds the user's choice and not the result.
        OtherClient other;
        ASSERT_TRUE(other.grab());
        syncHotKey(settings, hotKey, [] {});
        EXPECT_EQ(hotKey.state(), GlobalHotKey::State::refused);
        EXPECT_TRUE(form->hotKeyNote()->isVisible());
        EXPECT_EQ(form->hotKeyNote()->text(), QStringLiteral("Another app already uses Ctrl+Alt+Super+R."));
        EXPECT_TRUE(form->shortcutSwitch()->isChecked());
    }
    const QPoint box(5, form->shortcutSwitch()->height() / 2);
    // Off, then on: the second click registers again, now with the chord free, so the state goes
    // from refused to on and the note hides.
    QTest::mouseClick(form->shortcutSwitch(), Qt::LeftButton, {}, box);
    QTest::mouseClick(form->shortcutSwitch(), Qt::LeftButton, {}, box);
    EXPECT_EQ(hotKey.state(), GlobalHotKey::State::on);
    EXPECT_FALSE(form->hotKeyNote()->isVisible());
    EXPECT_FALSE(chordIsFree());
}

TEST_F(HotKeyX, AWaylandSessionHasNoHotKey) {
    makeRealModel();
    settings.setShowInMenuBar(true);
    // The X server is still there and the chord is free, so the session type alone must make the
    // hot key unavailable. The variable holds for the whole process; the last line sets x11 again,
    // and failed checks don't stop the test before it because they are EXPECTs.
    qputenv("XDG_SESSION_TYPE", "wayland");
    makeForm();
    syncHotKey(settings, hotKey, [] {});
    EXPECT_EQ(hotKey.state(), GlobalHotKey::State::unavailable);
    EXPECT_EQ(form->hotKeyNote()->text(), QStringLiteral("The hot key works only in an X11 session."));
    EXPECT_TRUE(chordIsFree());
    qputenv("XDG_SESSION_TYPE", "x11");
}

class HotKeySettings : public TrayFixture {};

TEST_F(HotKeySettings, OffscreenTheHotKeyIsUnavailable) {
    CountingBeep beep;
    settings.setShowInMenuBar(true);
    MenuBarSettings form(settings, GlobalHotKey::shared(), [] {}, [] { return false; });
    form.show();
    syncHotKey(settings, GlobalHotKey::shared(), [] {});
    EXPECT_EQ(GlobalHotKey::shared().state(), GlobalHotKey::State::unavailable);
    // The hot key and the tray each have a note of their own, and both must be able to show at
    // once.
    EXPECT_TRUE(form.hotKeyNote()->isVisible());
    EXPECT_EQ(form.hotKeyNote()->text(), QStringLiteral("The hot key works only in an X11 session."));
    EXPECT_TRUE(form.trayNote()->isVisible());
    EXPECT_EQ(form.trayNote()->text(),
              QStringLiteral("This desktop has no system tray, so Corvane quits when its window closes."));
    EXPECT_EQ(form.width(), 440);
}

TEST_F(HotKeySettings, TheShortcutSettingReadsOnUnlessFalse) {
    // Of the stored texts tried, false alone reads as off. Unknown words and a missing entry read
    // as on, so the default holds unless it was plainly turned off.
    const struct {
        const char* stored;
        bool on;
    } cases[] = {{"yes", true}, {"1", true}, {"maybe", true}, {"true", true}, {"false", false}};
    for (const auto& c : cases) {
        settings.setValue(QStringLiteral("menuBarShortcut"), QString::fromLatin1(c.stored));
        EXPECT_EQ(settings.menuBarShortcut(), c.on) << c.stored;
    }
    settings.remove(QStringLiteral("menuBarShortcut"));
    EXPECT_TRUE(settings.menuBarShortcut());
}

TEST_F(HotKeySettings, AFailedPressBeeps) {
    CountingBeep beep;
    makeModel();
    clipboard.content = QStringLiteral("Maren");
    // Called directly, so no grab is needed. No clients have been added yet, so Maren has no real
    // text to go back to and the press counts as failed.
    hotKeyAction(*model, beep);
    EXPECT_EQ(beep.count, 1);
    addClients();
    // The model is built again so that it starts with the clients just added. The second press
    // then turns Maren into Ada, and the beep count stays at 1.
    model.reset();
    makeModel();
    hotKeyAction(*model, beep);
    EXPECT_EQ(beep.count, 1);
    EXPECT_EQ(clipboard.content, QStringLiteral("Ada"));
}

}  // namespace
}  // namespace corvane::test
