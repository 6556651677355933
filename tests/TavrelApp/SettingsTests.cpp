/*
 * Drives the settings object against real files in temporary folders, then reads back what reached
 * the disk. One test runs the setters, counts the signals they send and opens a second object on
 * the same path. The other writes the file by hand and checks how the shortcut flag is read from
 * it.
 */
#include "TavrelApp/Settings.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(Settings, LivesUnderTheConfigFolderAndTellsEachChangeOnce) {
    // Needs XDG_CONFIG_HOME in the environment, as the expected path is built from it.
    EXPECT_EQ(Settings::defaultPath(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Corvane/Corvane.conf");
    QTemporaryDir dir;
    const QString path = dir.path() + "/Corvane/Corvane.conf";
    {
        // The block ends this object's life before the file is looked at, so the second object has
        // only the disk to read from.
        Settings settings(path);
        EXPECT_EQ(settings.lastKey(), QString());
        EXPECT_FALSE(settings.showInMenuBar());
        EXPECT_TRUE(settings.menuBarShortcut());
        QSignalSpy lastKey(&settings, &Settings::lastKeyChanged);
        QSignalSpy tray(&settings, &Settings::showInMenuBarChanged);
        QSignalSpy changed(&settings, &Settings::changed);
        settings.setLastKey(QStringLiteral("A"));
        settings.setLastKey(QStringLiteral("A"));
        settings.setShowInMenuBar(false);  // already off
        settings.setShowInMenuBar(true);
        settings.setShowInMenuBar(true);
        EXPECT_EQ(lastKey.count(), 1);
        EXPECT_EQ(tray.count(), 1);
        // One for the key going to "A" and one for the menu bar going on; the repeated calls add
        // nothing.
        EXPECT_EQ(changed.count(), 2);
        settings.removeLastKey();
        settings.removeLastKey();
        // Only the first removal changes a value, so it adds one signal to the earlier one.
        EXPECT_EQ(lastKey.count(), 2);
        EXPECT_FALSE(settings.contains(QStringLiteral("lastKey")));
        settings.setLastKey(QStringLiteral("B"));
    }
    EXPECT_TRUE(QFile::exists(path));
    Settings reread(path);
    EXPECT_EQ(reread.lastKey(), QStringLiteral("B"));
    EXPECT_TRUE(reread.showInMenuBar());
}

TEST(Settings, TheHotKeyIsOnUnlessStoredFalse) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Corvane.conf";
    // Only the word false turns the flag off; 0 and an unreadable word leave it on, like a missing
    // line.
    const std::vector<std::pair<QByteArray, bool>> table = {
        {"", true}, {"menuBarShortcut=false\n", false}, {"menuBarShortcut=true\n", true},
        {"menuBarShortcut=0\n", true}, {"menuBarShortcut=banana\n", true}};
    for (const auto& [content, on] : table) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n" + content);
        file.close();
        Settings settings(path);
        EXPECT_EQ(settings.menuBarShortcut(), on) << content.constData();
    }
}

}  // namespace
}  // namespace corvane::test
