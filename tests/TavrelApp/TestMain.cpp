#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

// Every run gets a home of its own, so that no test reads or writes the user's settings, keys or
// keyring, and parallel runs never share a settings file. A run inside a private keyring session
// keeps the home and bus that session was given.
std::filesystem::path makePrivateHome() {
    if (std::getenv("CORVANE_KEYRING_SESSION")) return {};
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-apptests-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const std::filesystem::path home(pattern);
    for (const char* sub : {"config", "data", "cache", "run"}) std::filesystem::create_directories(home / sub);
    ::chmod((home / "run").c_str(), 0700);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    // No session bus: the real keyring is reached only by tests that start their own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "run" / "no-bus").string()).c_str(), 1);
    return home;
}

}  // namespace

// Widgets need one QApplication for the whole program; the tests run on its thread.
int main(int argc, char** argv) {
    const std::filesystem::path home = makePrivateHome();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (!home.empty()) {
        std::error_code ignored;
        std::filesystem::permissions(home, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(home, ignored);
    }
    return status;
}
