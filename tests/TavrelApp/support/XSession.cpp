/*
 * Runs selected tests of this same program in a child process attached to its own X server. The
 * outer run checks for the tools, starts Xvfb, learns its display number, and passes that to the
 * child with a marker variable that insideXSession looks for. The child's output and exit code
 * come back in the result, and the helpers are then stopped in reverse order of starting. Two
 * further helpers run a command without blocking the event loop and build a reduced environment.
 */
#include "support/XSession.hpp"

#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace corvane::test {

QProcessEnvironment privateEnvironment(const QString& home, std::initializer_list<const char*> kept) {
    QProcessEnvironment env;
    // A name that isn't set here stays absent in the child instead of becoming an empty value.
    for (const char* name : kept)
        if (qEnvironmentVariableIsSet(name)) env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/cache");
    // The folder has to exist before its permissions can be set. The XDG rules want a runtime
    // folder only its owner can access.
    QDir(home).mkpath(QStringLiteral("run"));
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + "/run");
    return env;
}

bool insideXSession() { return qEnvironmentVariable("CORVANE_X_SESSION") == QLatin1String("1"); }

QString runPumping(const QString& program, const QStringList& arguments, const QByteArray& input, int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return {};
    if (!input.isEmpty()) process.write(input);
    // Signals end of input even when there was none to write, so a command that reads to the end
    // can finish.
    process.closeWriteChannel();
    // Waits through the event loop because QProcess's own blocking wait would keep this process
    // from answering a clipboard request the command depends on.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

namespace {

// Asks politely, allows 5 seconds, then kills. A process that was never started returns at once,
// so callers needn't check.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

}  // namespace

XSessionRun runInXSession(const QString& filter, bool tray) {
    XSessionRun run;
    // Keeps a child run from starting another session inside its own.
    if (insideXSession()) {
        run.skipped = QStringLiteral("already inside an X session");
        return run;
    }
    for (const char* tool : {"Xvfb", "xdotool", "xclip"})
        if (!haveTool(tool)) run.skipped = QString::fromLatin1(tool) + QStringLiteral(" is not installed");
    if (tray && !haveTool("trayer")) run.skipped = QStringLiteral("trayer is not installed");
    if (!run.skipped.isEmpty()) return run;

    // Declared before the processes so the folder is removed only after their objects are gone.
    QTemporaryDir home;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    QByteArray number;
    // Xvfb writes the display it picked to standard output, ending with a line break. The bytes
    // can arrive in pieces, so reading goes on until the break: "99\n" becomes ":99".
    if (xvfb.waitForStarted(10000))
        while (!number.contains('\n') && xvfb.waitForReadyRead(15000)) number += xvfb.readAllStandardOutput();
    if (number.trimmed().isEmpty()) {
        run.output = QStringLiteral("Xvfb gave no display");
        stop(xvfb);
        return run;
    }
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    QProcessEnvironment env;
    for (const char* name : {"PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"})
        if (qEnvironmentVariableIsSet(name)) env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("CORVANE_X_SESSION"), QStringLiteral("1"));
    // Under Xvfb, libdbus-1 keeps one allocation to the end; only that library's is left out.
    const QString suppressions = home.filePath(QStringLiteral("lsan.supp"));
    QFile file(suppressions);
    if (file.open(QIODevice::WriteOnly)) file.write("leak:libdbus-1.so\n");
    file.close();
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);

    QProcess trayer;
    if (tray) {
        QProcessEnvironment trayEnv = env;
        trayer.setProcessEnvironment(trayEnv);
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                                QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                                                QStringLiteral("--height"), QStringLiteral("24")});
        trayer.waitForStarted(10000);
    }

    QProcess inner;
    inner.setProcessEnvironment(env);
    // Keeps failures printed to standard error in the same text as the test log.
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    run.finished = inner.waitForFinished(300000);
    // After five minutes the child is ended first, so the read below still collects what it had
    // printed.
    if (!run.finished) stop(inner);
    run.exitCode = inner.exitCode();
    run.output = QString::fromUtf8(inner.readAll());
    // The tray is a client of the X server, so it goes first.
    stop(trayer);
    stop(xvfb);
    return run;
}

}  // namespace corvane::test
