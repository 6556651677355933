// Shows the more-apps window as the application does and writes what the screen shows to a PNG,
// so that a person can look at it; or prints the texts of this run's language.
//
//   quillmoor-shot texts
//   quillmoor-shot shot <file.png> [sample|bundled] [dark]
//
// It keeps its cache in a temporary folder of its own, never the user's.

#include "Quillmoor/MoreAppsLoader.hpp"
#include "Quillmoor/MoreAppsSites.hpp"
#include "Quillmoor/MoreAppsTexts.hpp"
#include "Quillmoor/MoreAppsWindow.hpp"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cstdio>

using namespace quillmoor;

namespace {

// The texts are decoded as UTF-8; `url` is already a `QString` because the caller builds it from
// the configured hosts. Translations stay unset and are added afterwards.
MoreAppsEntry app(const char* id, const char* name, const char* detail, const char* symbol, const char* tint,
                  const QString& url) {
    MoreAppsEntry e;
    e.id = QString::fromUtf8(id);
    e.name = QString::fromUtf8(name);
    e.detail = QString::fromUtf8(detail);
    e.symbol = QString::fromUtf8(symbol);
    e.tint = QString::fromUtf8(tint);
    e.url = url;
    return e;
}

// A feed like the maker's, on the hosts this build trusts.
QByteArray sampleFeed() {
    const MoreAppsSites& sites = MoreAppsSites::configured();
    const QString maker = QStringLiteral("https://") + sites.makerHost + u'/';
    const QString store = QStringLiteral("https://") + sites.appStoreHost + QStringLiteral("/app/");
    MoreAppsFeed feed;
    feed.apps = {
        app("tallymark", "Tallymark", "Counts words, characters and reading time as you type.", "doc.text", "orange",
            maker + QStringLiteral("tallymark")),
        app("corvane", "Corvane", "Shares files without giving the data away.", "lock.shield.fill", "indigo",
            maker + QStringLiteral("corvane")),
        app("keyward", "Keyward", "Keeps SSH and signing keys in one locked place.", "key.fill", "teal",
            store + QStringLiteral("keyward/id100000001")),
        app("pinfold", "Pinfold", "Gathers files from anywhere into tidy folders, by rules you set once.",
            "folder.fill", "blue", maker + QStringLiteral("pinfold")),
        app("quietude", "Quietude", "A focus timer that stays out of the way.", "clock", "purple",
            maker + QStringLiteral("quietude")),
        app("sketchwell", "Sketchwell", "Quick diagrams from plain text.", "pencil.and.outline", "mint",
            maker + QStringLiteral("sketchwell")),
    };
    // These indexes follow the order of the list above: 0 is Tallymark, 3 is Pinfold and 4 is
    // Quietude, so reordering the entries means changing them. The first two translate only the
    // description and Quietude translates the name as well, so a Spanish run shows both forms next
    // to entries with no translation.
    feed.apps[0].localized = std::map<QString, MoreAppsEntry::Localized>{
        {QStringLiteral("es"), {std::nullopt, QStringLiteral("Cuenta palabras, caracteres y tiempo de lectura mientras escribes.")}}};
    feed.apps[3].localized = std::map<QString, MoreAppsEntry::Localized>{
        {QStringLiteral("es"), {std::nullopt, QStringLiteral("Reúne archivos de cualquier sitio en carpetas ordenadas.")}}};
    feed.apps[4].localized = std::map<QString, MoreAppsEntry::Localized>{
        {QStringLiteral("es"), {QStringLiteral("Quietud"), QStringLiteral("Un temporizador de concentración que no estorba.")}}};
    return QByteArray::fromStdString(encodeMoreAppsFeed(feed));
}

// Sets just the roles listed, each for active, inactive and disabled widgets alike; other roles
// stay as the default palette has them. The placeholder text is the normal text colour at 140 of
// 255, about 55 percent opaque.
QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 42));
    p.setColor(QPalette::WindowText, QColor(235, 235, 240));
    p.setColor(QPalette::Base, QColor(55, 55, 58));
    p.setColor(QPalette::Text, QColor(235, 235, 240));
    p.setColor(QPalette::Button, QColor(55, 55, 58));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::PlaceholderText, QColor(235, 235, 240, 140));
    return p;
}

}  // namespace

// The exit code tells which step failed: 2 for wrong arguments or no temporary folder, 3 when the
// sample feed can't be written, 4 when the window does not appear, 5 when the picture can't be
// taken or saved.
int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    // Must come before anything asks for the cache directory, or the user's own cache would be
    // read and overwritten. `home` is declared first so that it is destroyed last and the folder
    // outlives the application object.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    const QStringList args = QApplication::arguments();

    // `value` gives an empty string for a missing argument, so a run without arguments falls
    // through to the usage message.
    if (args.value(1) == u"texts") {
        QTextStream out(stdout);
        out << kitLanguage() << '\n' << MoreAppsListView::title() << '\n' << MoreAppsListView::menuTitle() << '\n'
            << footerNote(true, kitLanguage()) << '\n';
        return 0;
    }
    if (args.value(1) != u"shot" || args.size() < 3) {
        std::fprintf(stderr, "usage: quillmoor-shot texts | shot <file.png> [sample|bundled] [dark]\n");
        return 2;
    }

    // Fusion paints from the palette, so the dark colours take effect and the picture depends less
    // on the desktop's theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (args.contains(QStringLiteral("dark"))) QApplication::setPalette(darkPalette());
    // The sample is the default only when the third argument is missing. Another word there,
    // `dark` included, leaves the cache empty, so a dark sample needs `sample dark`.
    if (args.value(3, QStringLiteral("sample")) == u"sample") {
        const QString cache = MoreAppsLoader::defaultCacheDirectory();
        QDir().mkpath(cache);
        // The sample reaches the window only through this cache file, so it must be written before
        // the window is created. The file closes at the end of the block, which flushes it in
        // time.
        QFile file(cache + QStringLiteral("/more-apps.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(sampleFeed()) < 0) return 3;
    }

    // The pointer rests outside the window, so that no row shows as hovered.
    if (QScreen* screen = QGuiApplication::primaryScreen()) QCursor::setPos(screen, screen->geometry().bottomRight());
    // The callback does nothing, so no browser can be opened from here.
    MoreAppsWindow* window = showMoreAppsWindow([](const QUrl&) {});
    if (!QTest::qWaitForWindowExposed(window, 10000)) return 4;
    QTest::qWait(300);  // let the first paint land
    QScreen* screen = window->screen();
    // Copies pixels from the screen the window is on, so the window must already be exposed and
    // painted. A platform that can't do this gives a null picture, caught below.
    const QPixmap shot = screen->grabWindow(window->winId());
    // The format is fixed, so the file is a PNG whatever its extension says.
    if (shot.isNull() || !shot.save(args.value(2), "PNG")) return 5;
    window->close();
    return 0;
}
