// Draws the update bar in a real main window under X and writes pictures of it, for a person to
// look at: usage `UpdateBannerShots <folder> <name-suffix>`.
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerHost.hpp"
#include "UpdateBannerKit/UpdateBannerView.hpp"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

using namespace corvane;

namespace {
// Runs a nested event loop for the given time, so that layout, painting and timers go on while
// main() waits. A plain sleep would freeze them and the pictures would show an unfinished window.
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral("1.3"));
    // The program name counts as well, so both the folder and the suffix must be given.
    if (argc < 3)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString suffix = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out.path());

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.menuBar()->addMenu(QStringLiteral("Edit"));
    window.menuBar()->addMenu(QStringLiteral("Help"));
    auto* modes = window.addToolBar(QStringLiteral("Mode"));
    modes->addAction(QStringLiteral("Swap"));
    modes->addAction(QStringLiteral("Restore"));
    auto* content = new QLabel(QStringLiteral("Drop a CSV, Excel, Word or PDF file here"));
    content->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(content);
    window.resize(1180, 760);
    window.show();
    // present() below is handed no window, so this one is shown, activated and settled beforehand.
    window.activateWindow();
    settle();

    UpdateBanner banner;
    banner.setUsesDockBadge(false);
    // The callback ignores its choice, since this program only draws the bar and acts on no
    // answer.
    banner.present(UpdateBannerOffer{QStringLiteral("Corvane"), QStringLiteral("1.4"), QStringLiteral("1.3"),
                                      QStringLiteral("Faster PDF reading.\n• Restores Word files with tracked changes\n"
                                                     "• Fixes a crash with empty workbooks"),
                                      std::nullopt, UpdateBannerStage::notDownloaded},
                   [](UpdateBannerChoice) {});
    settle();
    bool ok = window.grab().save(out.filePath(QStringLiteral("update-banner%1.png").arg(suffix)));

    window.resize(560, 400);
    settle();
    // &= still saves the later pictures after a failure and remembers it for the exit code.
    ok &= window.grab().save(out.filePath(QStringLiteral("update-banner-narrow%1.png").arg(suffix)));
    // Back to full width, so the notes are pictured at the same size as the first shot.
    window.resize(1180, 760);
    settle();

    if (UpdateBannerView* view = banner.host().bar()) {
        view->whatsNewTapped();
        settle();
        // Copies from the screen instead of rendering the window, so a separate popup over it
        // would be included, with a margin of 10 pixels on each side.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            ok &= screen->grabWindow(0).copy(window.frameGeometry().adjusted(-10, -10, 10, 10))
                      .save(out.filePath(QStringLiteral("update-banner-notes%1.png").arg(suffix)));
    }
    return ok ? 0 : 1;
}
