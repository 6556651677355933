// The swap and restore workflow in the real main window: a dropped file through every page of the
// swap to a saved copy, and the whole road — swap, save, restore in a fresh window, compare with
// the original through Python's own readers — with the real key storage and keyring.

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/DetailView.hpp"
#include "TavrelApp/DoneStep.hpp"
#include "TavrelApp/FileIntake.hpp"
#include "TavrelApp/KeySheets.hpp"
#include "TavrelApp/KeyStore.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/RestoreSession.hpp"
#include "TavrelApp/RestoreView.hpp"
#include "TavrelApp/ReviewStep.hpp"
#include "TavrelApp/SidebarView.hpp"
#include "TavrelApp/Settings.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/platform/SecretStore.hpp"
#include "TavrelApp/views/ColumnsStep.hpp"
#include "TavrelApp/views/DropZone.hpp"
#include "TavrelApp/views/PDFViews.hpp"
#include "TavrelApp/views/SwapView.hpp"
#include "support/KeyringSession.hpp"
#include "support/ModelFixture.hpp"
#include "support/SessionSupport.hpp"
#include "support/XSession.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>

namespace corvane::test {
namespace {

using Step = SwapSession::Step;

// Drops one local file on a drop zone, as a file manager would; true when the drop is taken.
bool dropOn(QWidget* zone, const QString& path) {
    if (!zone) return false;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
    return drop.isAccepted();
}

SwapView* swapViewOf(MainWindow& window) { return qobject_cast<SwapView*>(window.detail()->swapPage()); }
RestoreView* restoreViewOf(MainWindow& window) { return qobject_cast<RestoreView*>(window.detail()->restorePage()); }

// Waits until the session is idle: no intake, no scan, no PDF read.
bool idle(SwapSession& session) {
    return waitFor([&] { return !session.working() && !session.scanning() && !session.opening(); });
}

// Takes the file shown on the start screen through columns and review to the done page, saving
// the copy at `copy`. Returns the values the review listed.
std::vector<QString> swapThroughThePages(MainWindow& window, SwapSession& session, FakeFilePrompter& prompter,
                                         const QString& source, const QString& copy) {
    std::vector<QString> found;
    SwapView* view = swapViewOf(window);
    EXPECT_TRUE(dropOn(view->dropZone(), source));
    EXPECT_TRUE(waitFor([&] { return session.step() == Step::columns; }));
    EXPECT_TRUE(idle(session));
    auto* columns = qobject_cast<ColumnsStep*>(view->page());
    if (!columns) {
        ADD_FAILURE() << "no columns page for " << source.toStdString();
        return found;
    }
    // A PDF's words that may not show wait for an answer: they are left out.
    if (!columns->reviewButton()->isEnabled() && columns->notice()) {
        columns->notice()->leaveThemOutButton()->click();
        EXPECT_TRUE(idle(session));
    }
    EXPECT_TRUE(columns->reviewButton()->isEnabled());
    columns->reviewButton()->click();
    auto* review = qobject_cast<ReviewStep*>(view->page());
    if (!review) {
        ADD_FAILURE() << "no review page for " << source.toStdString();
        return found;
    }
    for (const auto& item : session.scan()->items) found.push_back(QString::fromStdU16String(item.text));
    if (!copy.isEmpty()) prompter.answers.push_back(copy);
    review->findChild<QPushButton*>(QStringLiteral("swap"))->click();
    EXPECT_TRUE(waitFor([&] { return session.step() == Step::done && !session.working(); }))
        << (session.error() ? session.error()->toStdString() : std::string());
    EXPECT_NE(qobject_cast<DoneStep*>(view->page()), nullptr);
    return found;
}

// The file of values, one a line, for the outside reader.
QString writeValues(const QTemporaryDir& dir, const QString& name, const std::vector<QString>& values) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (const QString& value : values) file.write(value.toUtf8() + '\n');
    return file.fileName();
}

// Python's csv, openpyxl and python-docx: "same" or "absent" (see the script).
std::string outsideReader(const char* mode, const QString& first, const QString& second) {
    const CommandResult result = run({"/usr/bin/python3", fixturePath("road/readers.py").string(), mode,
                                      first.toStdString(), second.toStdString()});
    return result.status == 0 ? std::string() : "status " + std::to_string(result.status) + ": " + result.output;
}

bool containsWord(const QString& text, const QString& value) {
    return text.contains(QRegularExpression(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(value) +
                                            QStringLiteral("(?!\\w)")));
}

// ---- A dropped file in the main window ----

class WorkflowWindow : public ModelFixture {};

TEST_F(WorkflowWindow, ADroppedCSVGoesThroughEveryPageToASavedCopy) {
    const tavrel::KeyFile ring = addKeyringKey(u"Clients", 1);
    makeModel().setSelection(ring.id());
    model->setTab(AppTab::swap);
    MainWindow window(*model);
    window.resize(1180, 760);
    window.show();
    ASSERT_EQ(window.detail()->page(), DetailView::Page::work);
    SwapView* view = swapViewOf(window);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->dropZone(), nullptr);

    const QString source = qpath(home.write("clients.csv", fixture("road/clients.csv")));
    const QString copy = qpath(home.path() / "clients (stand-ins).csv");
    const std::vector<QString> found = swapThroughThePages(window, model->swap(), prompter, source, copy);
    EXPECT_FALSE(found.empty());
    ASSERT_TRUE(QFileInfo::exists(copy));
    // The grown key was saved with the file's name.
    const tavrel::ProjectKey* key = model->openKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->files(), std::vector<std::u16string>{u"clients.csv"});
    const QString written = QString::fromStdString(readFile(home.path() / "clients (stand-ins).csv"));
    for (const QString& value : found) EXPECT_FALSE(containsWord(written, value)) << value.toStdString();

    // On to another file: the start screen again, and the key stays selected.
    view->page()->findChild<QPushButton*>(QStringLiteral("swapAnother"))->click();
    EXPECT_EQ(model->swap().step(), Step::start);
    EXPECT_NE(view->dropZone(), nullptr);
}

TEST_F(WorkflowWindow, TheMenuCommandsIntakeShowsTheSwapTabsAlert) {
    const tavrel::KeyFile ring = addKeyringKey(u"Clients", 1);
    makeModel().setSelection(ring.id());
    model->setTab(AppTab::restore);
    MainWindow window(*model);
    window.show();
    prompter.answers.push_back(qpath(home.write("old.xls", "not a workbook")));
    QFuture<void> intake = chooseFileToSwap(*model);
    ASSERT_TRUE(waitFor([&] { return intake.isFinished(); }));
    EXPECT_EQ(model->tab(), AppTab::swap);
    ASSERT_TRUE(model->swap().error().has_value());
    SwapView* view = swapViewOf(window);
    ASSERT_TRUE(waitFor([&] { return view->alert() != nullptr; }));
    EXPECT_EQ(view->alert()->informativeText(), *model->swap().error());
}


// ---- The whole road, inside a private session bus with its own keyring ----

// Runs the WholeRoadInside tests in `dbus-run-session` with an unlocked gnome-keyring-daemon and a
// HOME of their own: never the user's keyring or settings.
TEST(WholeRoad, RunsInsideAPrivateKeyringSession) {
    if (insideKeyringSession()) GTEST_SKIP() << "already inside a keyring session";
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    CORVANE_REQUIRE_PYTHON("openpyxl docx");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Only what the run needs: no DISPLAY (no prompt may reach the user's screen) and no bus.
    QProcessEnvironment env = privateEnvironment(home.path(), {"PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"});
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_KEYRING_SESSION"), QStringLiteral("1"));
    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::MergedChannels);
    const QString script = QStringLiteral(
        "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90; "
        "exec \"$0\" --gtest_filter=\"$1\"");
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                   QCoreApplication::applicationFilePath(), QStringLiteral("WholeRoadInside.*")});
    ASSERT_TRUE(session.waitForFinished(540000)) << "the keyring session did not end";
    const QString output = QString::fromUtf8(session.readAll());
    EXPECT_EQ(session.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << output.toStdString();
}

// The real window over real key storage in a temporary folder and the real Secret Service.
struct RealWorld {
    explicit RealWorld(const QString& folder) : folder(folder) {}
    QString folder;
    SecretServiceStore secrets;
    KeyStore store{folder + "/Keys", secrets};
    Settings settings{folder + "/Corvane.conf"};
    FakeFilePrompter prompter;
    FakeClipboard clipboard;
    AppModel model{store, settings, prompter, clipboard};
    MainWindow window{model};

    void show() {
        window.resize(1180, 760);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Makes a keyring-protected key through the sidebar's New Key sheet.
    void makeKey(const QString& name) {
        QTest::mouseClick(window.sidebar()->newKeyButton(), Qt::LeftButton);
        auto* sheet = qobject_cast<NewKeySheet*>(window.shownSheet());
        ASSERT_TRUE(sheet);
        sheet->nameField()->setText(name);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return model.openKey() != nullptr && !window.shownSheet(); }));
    }
};

struct RoadFile {
    const char* fixture;
    const char* name;
    const char* copy;
    const char* restored;
};
const RoadFile roadFiles[] = {
    {"road/clients.csv", "clients.csv", "clients (stand-ins).csv", "clients (stand-ins) (restored).csv"},
    {"road/contacts.xlsx", "contacts.xlsx", "contacts (stand-ins).xlsx", "contacts (stand-ins) (restored).xlsx"},
    {"road/letter.docx", "letter.docx", "letter (stand-ins).docx", "letter (stand-ins) (restored).docx"},
};

TEST(WholeRoadInside, SwapsThreeFilesAndRestoresThemInAFreshWindow) {
    CORVANE_KEYRING_SESSION_ONLY();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const RoadFile& file : roadFiles) {
        QFile out(dir.filePath(QString::fromLatin1(file.name)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const std::string bytes = fixture(file.fixture);
        out.write(bytes.data(), qint64(bytes.size()));
    }

    std::vector<std::vector<QString>> found;
    {
        RealWorld world(dir.path());
        world.show();
        world.makeKey(QStringLiteral("Road"));
        ASSERT_EQ(world.model.tab(), AppTab::swap);
        for (const RoadFile& file : roadFiles) {
            SCOPED_TRACE(file.name);
            found.push_back(swapThroughThePages(world.window, world.model.swap(), world.prompter,
                                                dir.filePath(QString::fromLatin1(file.name)),
                                                dir.filePath(QString::fromLatin1(file.copy))));
            ASSERT_FALSE(found.back().empty());
            ASSERT_TRUE(QFileInfo::exists(dir.filePath(QString::fromLatin1(file.copy))));
            // No found value is left as a whole word in the copy.
            const QString values = writeValues(dir, QString::fromLatin1(file.name) + ".values", found.back());
            EXPECT_EQ(outsideReader("absent", dir.filePath(QString::fromLatin1(file.copy)), values), "");
            swapViewOf(world.window)->page()->findChild<QPushButton*>(QStringLiteral("swapAnother"))->click();
            ASSERT_EQ(world.model.swap().step(), Step::start);
        }
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(120000));
    }

    // A fresh window over the same folders opens the key from the keyring and restores each copy.
    RealWorld world(dir.path());
    world.show();
    ASSERT_TRUE(waitFor([&] { return world.model.openKey() != nullptr; }));
    const std::vector<std::u16string> files{u"clients.csv", u"contacts.xlsx", u"letter.docx"};
    EXPECT_EQ(world.model.openKey()->files(), files);
    world.window.detail()->restoreButton()->click();
    ASSERT_EQ(world.model.tab(), AppTab::restore);
    RestoreView* view = restoreViewOf(world.window);
    ASSERT_NE(view, nullptr);
    RestoreSession& session = world.model.restore();
    bool first = true;
    for (const RoadFile& file : roadFiles) {
        SCOPED_TRACE(file.name);
        const QString copy = dir.filePath(QString::fromLatin1(file.copy));
        if (first) {
            ASSERT_TRUE(dropOn(view->findChild<DropZone*>(), copy));
        } else {
            world.prompter.answers.push_back(copy);
            view->findChild<QPushButton*>(QStringLiteral("chooseAnother"))->click();
        }
        first = false;
        ASSERT_TRUE(waitFor([&] { return view->intake().isFinished() && !session.busy(); }));
        ASSERT_TRUE(session.ready()) << (session.error() ? session.error()->toStdString() : std::string());
        EXPECT_GT(session.ready()->count, 0);
        const QString restored = dir.filePath(QString::fromLatin1(file.restored));
        world.prompter.answers.push_back(restored);
        QPushButton* save = view->findChild<QPushButton*>(QStringLiteral("saveRestored"));
        ASSERT_TRUE(save && save->isEnabled());
        save->click();
        ASSERT_TRUE(waitFor([&] { return session.savedAs().has_value() && !session.busy(); }));
        EXPECT_EQ(outsideReader("same", dir.filePath(QString::fromLatin1(file.name)), restored), "");
    }
}

TEST(WholeRoadInside, APDFsTextIsCopiedAndRestoredInThePasteHalf) {
    CORVANE_KEYRING_SESSION_ONLY();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString memo = dir.filePath(QStringLiteral("memo.pdf"));
    {
        QFile out(memo);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const std::string bytes = fixture("pdf/memo.pdf");
        out.write(bytes.data(), qint64(bytes.size()));
    }
    RealWorld world(dir.path());
    world.show();
    world.makeKey(QStringLiteral("Memo"));
    const std::vector<QString> found =
        swapThroughThePages(world.window, world.model.swap(), world.prompter, memo, QString());
    ASSERT_FALSE(found.empty());
    const QString copied = world.clipboard.content;
    ASSERT_FALSE(copied.isEmpty());
    for (const QString& value : found) EXPECT_FALSE(containsWord(copied, value)) << value.toStdString();

    // The reply pasted into the Restore tab brings every value back.
    swapViewOf(world.window)->page()->findChild<QPushButton*>(QStringLiteral("restoreFile"))->click();
    ASSERT_EQ(world.model.tab(), AppTab::restore);
    RestoreView* view = restoreViewOf(world.window);
    view->findChild<QPlainTextEdit*>(QStringLiteral("pasted"))->setPlainText(copied);
    view->findChild<QPushButton*>(QStringLiteral("restoreText"))->click();
    const QString restored = world.model.restore().restoredText();
    EXPECT_EQ(view->findChild<QPlainTextEdit*>(QStringLiteral("restoredText"))->toPlainText(), restored);
    for (const QString& value : found) EXPECT_TRUE(containsWord(restored, value)) << value.toStdString();
}

}  // namespace
}  // namespace corvane::test
