// The window as a separate process sees it: its language from the user's languages, and a
// screenshot under an X server of the test's own.

#include "support/TestSupport.hpp"
#include "support/Xvfb.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmoor::test {
namespace {

// A status of -1 stands for a run that did not end normally.
struct ToolRun {
    int status = -1;
    QString output;
};

// Standard output is placed before standard error, so a caller can read the tool's lines by index
// even if it also printed warnings.
ToolRun runTool(const QStringList& args, const QProcessEnvironment& env) {
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setProgram(QStringLiteral(QUILLMOOR_SHOT_TOOL));
    tool.setArguments(args);
    tool.start();
    // Also false when the tool could not be started, so that case ends as -1 with no output. After
    // a kill the second wait lets the process end before its object is destroyed.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit; a crash is reported as -1.
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError())};
}

QProcessEnvironment environment(const QString& languages) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A list in order of preference, separated by colons. The locale set below replaces the
    // tester's own, so results do not depend on the machine.
    env.insert(QStringLiteral("LANGUAGE"), languages);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Needs no display. The screenshot test overwrites this value with a real X platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

TEST(MoreAppsLanguage, FollowsTheUsersLanguagesOncePerRun) {
    // The first listed language that the window has wins: "fr:es" skips French and gives Spanish,
    // "es_MX" falls back to "es", and "en:es" stays English. If none fits, as with "de", English
    // is used.
    const struct {
        const char* languages;
        const char* language;
        const char* title;
    } cases[] = {
        {"es", "es", "Más apps"},   {"fr:es", "es", "Más apps"}, {"es_MX:en", "es", "Más apps"},
        {"de", "en", "More Apps"},  {"pt_BR:fr", "en", "More Apps"}, {"en:es", "en", "More Apps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languages);
        const ToolRun run = runTool({QStringLiteral("texts")}, environment(QString::fromUtf8(c.languages)));
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
        const QStringList lines = run.output.split(u'\n');
        // Stops here on short output, before the lines are read by index.
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[0], QString::fromUtf8(c.language));
        EXPECT_EQ(lines[1], QString::fromUtf8(c.title));
        EXPECT_EQ(lines[2], QString::fromUtf8(c.title) + QStringLiteral("…"));
    }
}

TEST(MoreAppsShots, TheWindowUnderXvfb) {
    // Must live until the last screenshot, as each tool run connects to its display.
    Xvfb x;
    if (!x.display()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    QDir().mkpath(QStringLiteral(QUILLMOOR_SHOTS_DIR));
    // libdbus keeps one allocation for the life of the process under X.
    QTemporaryDir temp;
    const QString suppressions = temp.filePath(QStringLiteral("lsan.supp"));
    QFile file(suppressions);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("leak:libdbus-1.so\n");
    // Closing flushes the text to disk before another process reads it.
    file.close();

    const struct {
        const char* name;
        const char* languages;
        QStringList extra;
    } shots[] = {
        {"more-apps-en.png", "en", {QStringLiteral("sample")}},
        {"more-apps-es.png", "es", {QStringLiteral("sample")}},
        {"more-apps-bundled-en.png", "en", {QStringLiteral("bundled")}},
        {"more-apps-dark-en.png", "en", {QStringLiteral("sample"), QStringLiteral("dark")}},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        QProcessEnvironment env = environment(QString::fromUtf8(shot.languages));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), *x.display());
        // Read by the leak sanitizer if the tool was built with it; a reported leak would turn the
        // exit status into a failure.
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
        const QString path = QStringLiteral(QUILLMOOR_SHOTS_DIR "/") + QString::fromUtf8(shot.name);
        // Removes the picture of an earlier run, which could otherwise pass for a new one.
        QFile::remove(path);
        const ToolRun run = runTool(QStringList{QStringLiteral("shot"), path} + shot.extra, env);
        ASSERT_EQ(run.status, 0) << run.output.toStdString();
        const QImage image(path);
        // Only the size is compared, not the content. A missing or unreadable file loads as an
        // empty image and fails here.
        EXPECT_EQ(image.size(), QSize(440, 400));
    }
}

}  // namespace
}  // namespace quillmoor::test
