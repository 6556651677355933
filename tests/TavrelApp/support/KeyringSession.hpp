#pragma once
// Tests against the real Secret Service run inside a private session bus with their own
// gnome-keyring-daemon and HOME: never the user's keyring. A test of the ordinary run starts
// `dbus-run-session`, unlocks a fresh login keyring and runs this program again with a filter;
// inside, `insideKeyringSession()` is true.

#include <QString>

namespace corvane::test {

bool insideKeyringSession();

// Locks the login collection, as the screen locker would.
bool lockLoginCollection();

// Standard output and error of `secret-tool` with these arguments.
QString secretTool(const QStringList& arguments);

struct KeyringSessionRun {
    QString skipped;  // why it could not run (a tool is missing); empty when it ran
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs the tests matching `filter` in a private session bus with a fresh, unlocked login keyring.
// Inside a private X session the run keeps its display; otherwise it has none, so no prompt can
// reach the user's screen.
KeyringSessionRun runInKeyringSession(const QString& filter);

}  // namespace corvane::test

// Runs the rest of the test only inside the keyring session.
#define CORVANE_KEYRING_SESSION_ONLY() \
    do { if (!::corvane::test::insideKeyringSession()) GTEST_SKIP() << "runs inside its keyring session only"; } while (0)
