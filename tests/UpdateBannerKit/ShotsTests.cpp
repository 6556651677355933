// Runs the picture tool under its own Xvfb and checks that it wrote its pictures. They are for
// a person to look at, not compared.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifdef CORVANE_SHOTS_TOOL
TEST(UpdateBannerShots, DrawsTheBarInARealWindow) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    // QProcess kills a process still running when it is destroyed, so an ASSERT that leaves the
    // test early does not leave Xvfb behind.
    QProcess server;
    // -displayfd 1: Xvfb picks a free display and writes its number to standard output.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray display;
    // The number can arrive in pieces, so reading goes on until the newline. A timeout or an early
    // exit also ends the loop, and the check for an empty display catches a run without output.
    while (!display.contains('\n') && server.waitForReadyRead(10000))
        display += server.readAllStandardOutput();
    display = display.trimmed();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display";

    const QString folder = QStringLiteral(CORVANE_SHOTS_DIR);
    // The suffix keeps the second run from overwriting the first: update-banner.png and
    // update-banner-es.png.
    for (const auto& [language, suffix] : {std::pair{"en_US", ""}, std::pair{"es", "-es"}}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display));
        // Replaces an inherited choice such as offscreen, which would not draw on the Xvfb
        // display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Adjacent literals are joined at compile time, so the macro has to be a string literal
        // too.
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=" CORVANE_SHOTS_LSAN));
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(CORVANE_SHOTS_TOOL), {folder, QString::fromLatin1(suffix)});
        // This is false on a timeout and also when the tool could not be started.
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
        for (const char* name : {"update-banner", "update-banner-narrow", "update-banner-notes"}) {
            const QFileInfo picture(QDir(folder).filePath(QString::fromLatin1(name) + QString::fromLatin1(suffix) + ".png"));
            // The size limit catches an empty or cut-off file; it says nothing about what the
            // picture shows.
            EXPECT_TRUE(picture.exists() && picture.size() > 1000) << picture.filePath().toStdString();
        }
    }
    server.terminate();
    server.waitForFinished(5000);
}
#endif
