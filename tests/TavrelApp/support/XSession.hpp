#pragma once
// Tests that need a real X server run inside a private one: a test of the ordinary run starts
// Xvfb with -displayfd (never a fixed display), optionally trayer as the system tray, and runs
// this program again on the xcb platform with a filter; inside, `insideXSession()` is true.

#include <QProcessEnvironment>
#include <QString>

#include <initializer_list>

namespace corvane::test {

bool insideXSession();

struct XSessionRun {
    QString skipped;  // why it could not run (a tool is missing); empty when it ran
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs the tests matching `filter` in a private X server; with `tray`, trayer runs there too.
XSessionRun runInXSession(const QString& filter, bool tray);

// Output of a command run to the end (the event loop keeps running meanwhile, so a command that
// asks this process for the clipboard gets its answer). Empty on failure.
QString runPumping(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                   int timeoutMs = 10000);

// An environment for a child run of this program: only the variables named in `kept` that are
// set here, and HOME, the XDG folders and a private runtime folder (mode 0700) under `home`.
QProcessEnvironment privateEnvironment(const QString& home, std::initializer_list<const char*> kept);

}  // namespace corvane::test

#define CORVANE_X_SESSION_ONLY() \
    do { if (!::corvane::test::insideXSession()) GTEST_SKIP() << "runs inside its X session only"; } while (0)
