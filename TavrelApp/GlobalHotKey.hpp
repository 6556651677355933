#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane {

class AppModel;
class Beep;
class Settings;

// The one system-wide hot key, Ctrl+Alt+Super+R, as a key grab on the X server's root window.
// It exists only on the X11 platform outside a Wayland session: under XWayland a grab sees keys
// only while one of our windows has focus. Main thread only.
class GlobalHotKey final : public QObject {
    Q_OBJECT

public:
    enum class State {
        off,          // nothing grabbed
        on,           // grabbed: a press runs the action
        refused,      // the X server refused the grab (another client holds the chord)
        unavailable,  // no X11 session: there is no hot key here
    };
    Q_ENUM(State)

    // The one instance, made on first use and never released.
    static GlobalHotKey& shared();

    // True on the xcb platform outside a Wayland session.
    static bool availableHere();
    // The chord as the user reads it (Qt would write "Meta+Ctrl+Alt+R").
    static QString chordText() { return QStringLiteral("Ctrl+Alt+Super+R"); }

    // Grabs the chord with every Lock and NumLock variant, replacing an earlier grab, and keeps
    // `action` to run on a press. A refused grab leaves nothing grabbed and the state `refused`.
    void registerKey(std::function<void()> action);
    // Releases the grab and forgets the action.
    void unregister();

    State state() const { return state_; }
    // Native event filters installed over the process's life: one at most.
    static int installedFilters();

signals:
    void stateChanged(corvane::GlobalHotKey::State state);

private:
    GlobalHotKey();
    ~GlobalHotKey() override;
    void setState(State state);
    void release();
    void pressed();

    class Filter;
    struct Grab;
    std::unique_ptr<Grab> grab_;
    std::unique_ptr<Filter> filter_;
    std::function<void()> action_;
    State state_ = State::off;
};

// Brings the hot key in line with the settings: grabbed while "showInMenuBar" and
// "menuBarShortcut" are both on, released otherwise. Off X11 it grabs nothing and the state is
// `unavailable`.
void syncHotKey(Settings& settings, GlobalHotKey& hotKey, std::function<void()> action);

// What a press does: restore the clipboard with the selected key, and beep when that did not
// put restored text on it.
void hotKeyAction(AppModel& model, Beep& beep);

}  // namespace corvane
