// corvane-shots OUTPUT_FOLDER [NAME-PREFIX]: shows each screen of the application in turn and writes it as a
// PNG into OUTPUT_FOLDER, for a person to look at. Run it under Xvfb (xvfb-run -a); the
// pictures are not compared with anything.

#include "TavrelApp/shots/Screens.hpp"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QTest>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    // CORVANE_SHOTS_DARK=1 draws every screen in a dark palette, to check it reads there too.
    if (qEnvironmentVariableIntValue("CORVANE_SHOTS_DARK") == 1) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 45));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
        dark.setColor(QPalette::Text, QColor(235, 235, 235));
        dark.setColor(QPalette::Button, QColor(55, 55, 55));
        dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
        dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
        dark.setColor(QPalette::Highlight, QColor(53, 132, 228));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::Link, QColor(110, 170, 255));
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
        QApplication::setPalette(dark);
    }
    const QStringList args = QApplication::arguments();
    if (args.size() != 2 && args.size() != 3) {
        std::fprintf(stderr, "usage: corvane-shots OUTPUT_FOLDER [NAME-PREFIX]\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "corvane-shots: cannot make %s\n", qPrintable(out.absolutePath()));
        return 1;
    }
    const QString prefix = args.size() == 3 ? args.at(2) : QString();
    std::vector<corvane::shots::Screen> screens = corvane::shots::registry();
    std::sort(screens.begin(), screens.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    int failures = 0;
    for (const corvane::shots::Screen& screen : screens) {
        if (!screen.name.startsWith(prefix)) continue;
        std::unique_ptr<QWidget> widget = screen.make();
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget.get(), 5000))
            std::fprintf(stderr, "corvane-shots: %s was not exposed; drawing it anyway\n", qPrintable(screen.name));
        QTest::qWait(100);  // let layouts and icons settle
        const QString path = out.filePath(screen.name + QStringLiteral(".png"));
        if (!widget->grab().save(path, "PNG")) {
            std::fprintf(stderr, "corvane-shots: cannot write %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return failures == 0 ? 0 : 1;
}

// Under Xvfb, libdbus-1 keeps one allocation to the end that LeakSanitizer reports; only that
// library's is left out.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
