/*
 * Starts a virtual X server, runs the screenshot program against it as a separate process, and
 * checks the picture that program leaves in a temporary folder. The display number the server
 * prints is what links the two processes, so it must be read before the second one starts.
 */
#include "support/TestSupport.hpp"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// corvane-shots under an Xvfb of its own writes a picture of the main window.
TEST(ShotsProgram, WritesTheMainWindowUnderXvfb) {
    CORVANE_REQUIRE_TOOL("Xvfb");
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display number itself and prints it to standard
    // output, so parallel runs don't collide.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1400x1000x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted(10000));
    // The number may come in pieces, so it is complete only at its newline.
    QByteArray display;
    while (!display.contains('\n') && xvfb.waitForReadyRead(10000)) display += xvfb.readAllStandardOutput();
    ASSERT_TRUE(display.trimmed().toInt() >= 0 && !display.trimmed().isEmpty()) << "Xvfb gave no display";

    QTemporaryDir out;
    QProcess shots;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An output of "99\n" becomes the display ":99".
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display.trimmed()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    shots.setProcessEnvironment(env);
    shots.setProcessChannelMode(QProcess::MergedChannels);
    shots.start(QStringLiteral(CORVANE_SHOTS_PROGRAM), {out.path()});
    const bool finished = shots.waitForFinished(60000);
    const std::string output = shots.readAll().toStdString();
    // The server is stopped before the first check on the program, since a failed ASSERT returns
    // at once.
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    ASSERT_TRUE(finished) << output;
    EXPECT_EQ(shots.exitCode(), 0) << output;
    const QImage main(out.filePath(QStringLiteral("main.png")));
    ASSERT_FALSE(main.isNull()) << output;
    EXPECT_EQ(main.size(), QSize(1180, 760));
}

}  // namespace
}  // namespace corvane::test
