// corvane-shots OUTPUT_FOLDER: shows each screen of the application in turn and writes it as a
// PNG into OUTPUT_FOLDER, for a person to look at. Run it under Xvfb (xvfb-run -a); the
// pictures are not compared with anything.

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Screen {
    QString name;                                 // the PNG's file name, without ".png"
    std::function<std::unique_ptr<QWidget>()> make;
};

std::unique_ptr<QWidget> mainWindow() {
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("main"));
    window->setWindowTitle(QStringLiteral("Corvane"));
    window->resize(1180, 760);
    window->setMinimumSize(900, 600);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: corvane-shots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.absolutePath())) {
        std::fprintf(stderr, "corvane-shots: cannot make %s\n", qPrintable(out.absolutePath()));
        return 1;
    }
    const std::vector<Screen> screens = {
        {QStringLiteral("main"), mainWindow},
    };
    int failures = 0;
    for (const Screen& screen : screens) {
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
