/*
 * Drives the Restore tab through its widgets, with a real RestoreSession and a fake host behind
 * it. Files enter by openFile or a button and are read in an intake that ends later, so a test
 * waits for the intake and the session before it looks at the card, the alert or the saved line.
 * Widgets are found by object name, and dialogs, clipboard and problems are read from what the
 * host recorded. The pasted text half shares the session but needs no waiting.
 */
#include "support/SessionSupport.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/RestoreSession.hpp"
#include "TavrelApp/RestoreView.hpp"
#include "support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::FakeSessionHost;
using tavrel::EntryKind;
using tavrel::ProjectKey;

ProjectKey restoreKey() {
    ProjectKey key = test::makeKey();
    const char16_t* pairs[][2] = {{u"Ada", u"Maren"},  {u"Ben", u"Tobias"}, {u"Cleo", u"Liesel"}, {u"Dev", u"Corwin"},
                                  {u"Eve", u"Odile"},  {u"Finn", u"Bastian"}, {u"Gus", u"Quilla"}, {u"Hana", u"Renske"}};
    for (const auto& pair : pairs) key.add({EntryKind::firstName, pair[0], pair[1]});
    return key;
}

QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A Restore tab over a fake host whose key is open, in en_US so that counts group with commas.
struct RestoreTab : ::testing::Test {
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        host.key = std::make_unique<ProjectKey>(restoreKey());
        view = std::make_unique<RestoreView>(host, session);
        view->resize(1000, 900);
        view->show();
    }
    // The view is built over the host and the session, so it goes first. The default locale
    // belongs to the whole process and is put back so that later tests don't inherit the comma
    // grouping.
    void TearDown() override {
        view.reset();
        QLocale::setDefault(QLocale::c());
    }
    // Gives null when no widget has both this name and this type, so a test that isn't sure of the
    // widget must check before using it.
    template <class T>
    T* child(const char* name) const {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    QMessageBox* alert() const { return child<QMessageBox>("openAlert"); }
    // Waits for both the intake and the session, then runs pending events so that the card or
    // alert is up to date. A failed wait leaves this helper alone; the calling test carries on,
    // which is why callers assert the state they need.
    void open(const std::filesystem::path& path) {
        view->openFile(qpath(path));
        ASSERT_TRUE(test::waitFor([&] { return view->intake().isFinished() && !session.busy(); }));
        QCoreApplication::processEvents();
    }
    void dismissAlert() {
        QMessageBox* box = alert();
        ASSERT_TRUE(box);
        box->button(QMessageBox::Ok)->click();
        QCoreApplication::processEvents();
    }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    // Asks whether the widget would be visible if the view were, so the answer doesn't depend on
    // the window really being on screen.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(view.get()); }

    test::TempDir dir;
    FakeSessionHost host;
    RestoreSession session;
    std::unique_ptr<RestoreView> view;
};

std::string csvWith(int standIns, int plain = 0) {
    static const char* names[] = {"Maren", "Tobias", "Liesel", "Corwin", "Odile", "Bastian", "Quilla", "Renske"};
    std::string csv = "Name,Note\n";
    for (int i = 0; i < standIns; ++i) csv += std::string(names[i % 8]) + ",row " + std::to_string(i) + "\n";
    for (int i = 0; i < plain; ++i) csv += "Nobody,plain " + std::to_string(i) + "\n";
    return csv;
}

// Finds the count by its leading dot and returns the first match, or an empty string when there is
// none. Another label starting the same way could be picked up instead.
QString foundText(const RestoreView& view) {
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("· "))) return label->text();
    return {};
}

TEST_F(RestoreTab, ACardCountsGroupedAndShowsAtMostSixSamples) {
    struct Case {
        int standIns;
        int plain;
        QString found;
        int sampleRows;
    };
    const Case cases[] = {
        {1, 0, QStringLiteral("· 1 stand-ins found"), 1},
        {1234, 0, QStringLiteral("· 1,234 stand-ins found"), 6},
        {0, 3, QStringLiteral("· 0 stand-ins found"), 0},
    };
    // The cases share one view, so each result must also replace the card of the case before it.
    for (const Case& c : cases) {
        open(dir.write("clients (stand-ins).csv", csvWith(c.standIns, c.plain)));
        ASSERT_TRUE(session.ready()) << c.standIns;
        EXPECT_TRUE(shown("resultCard"));
        EXPECT_FALSE(shown("dropZone"));
        EXPECT_EQ(foundText(*view), c.found);
        auto* grid = child<QWidget>("samples");
        // Three widgets per sample: returned text, arrow, restored text.
        EXPECT_EQ(grid->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 3 * c.sampleRows);
        const bool none = c.standIns == 0;
        EXPECT_EQ(shown("samples"), !none);
        EXPECT_EQ(shown("noneFound"), none);
        EXPECT_EQ(child<QPushButton>("saveRestored")->isEnabled(), !none);
        if (none) {
            auto* caution = child<QLabel>("noneFound");
            EXPECT_EQ(caution->text(),
                      QStringLiteral("None of this key’s stand-ins are in the file. Was it swapped with a different key?"));
            // The expected colour is worked out from the label's own palette, so the check holds
            // whichever palette the platform supplies.
            EXPECT_EQ(caution->palette().color(QPalette::WindowText), cautionColor(caution->palette()));
            // Return saves nothing while there is nothing to restore.
            QTest::keyClick(view.get(), Qt::Key_Return);
            EXPECT_TRUE(host.files.saves.empty());
        }
    }
}

TEST_F(RestoreTab, ACountWithoutSamplesStillDrawsTheBox) {
    // The result is handed to the session directly, with a count of 4 and no samples. The box must
    // therefore depend on the count and not on how many samples there are.
    auto ready = std::make_shared<RestoreSession::Ready>();
    ready->fileName = QStringLiteral("x.csv");
    ready->count = 4;
    // The ticket ties a result to the intake that was begun for it, so finishIntake has to be
    // given the one just issued. The empty last argument means no error.
    const uint64_t ticket = session.beginIntake();
    session.finishIntake(ticket, ready, std::nullopt);
    EXPECT_TRUE(shown("samples"));
    EXPECT_GT(child<QWidget>("samples")->height(), 0);
    EXPECT_FALSE(shown("noneFound"));
}

TEST_F(RestoreTab, APDFIsRefusedAndAFailedIntakeKeepsTheCard) {
    // A PDF by name, with the drop zone kept.
    open(dir.write("reply.pdf", "not really"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->informativeText(), PDFWording::pdfCannotBeRestoredText());
    EXPECT_TRUE(shown("dropZone"));
    dismissAlert();
    EXPECT_FALSE(session.error());

    // A good file, then a PDF by its bytes and a file that is no document: the card stays.
    open(dir.write("clients (stand-ins).csv", csvWith(2)));
    const auto shownResult = session.ready();
    ASSERT_TRUE(shownResult);
    open(dir.write("reply.csv", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n"));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->informativeText(), PDFWording::pdfCannotBeRestoredText());
    dismissAlert();
    // This path was never written, which makes the intake fail because the file is absent.
    open(dir.path() / "gone.xlsx");
    ASSERT_TRUE(session.error());
    EXPECT_EQ(alert()->informativeText(), QStringLiteral("“gone.xlsx” couldn’t be found."));
    // The result from before both failures must still be the one held.
    EXPECT_EQ(session.ready(), shownResult);
    EXPECT_TRUE(shown("resultCard"));
    // The same failure again shows the alert again once dismissed.
    dismissAlert();
    open(dir.path() / "gone.xlsx");
    ASSERT_TRUE(alert());
    EXPECT_TRUE(alert()->isVisible());
}

TEST_F(RestoreTab, SavesCopiesAndACancelledChoiceKeepsTheCard) {
    const auto source = dir.write("clients (stand-ins).csv", csvWith(3));
    open(source);
    ASSERT_TRUE(session.ready());
    host.files.answers = {qpath(dir.path() / "first.csv")};
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_EQ(host.files.saves.size(), 1u);
    EXPECT_EQ(host.files.saves[0].proposedPath, qpath(dir.path() / "clients (restored).csv"));
    // The line is read from the widget's accessible name, and the widget is looked up afresh on
    // every call.
    auto savedLine = [&] { return child<QWidget>("savedAs")->accessibleName(); };
    EXPECT_EQ(savedLine(), QStringLiteral("Saved “first.csv”"));
    EXPECT_TRUE(shown("savedAs"));
    EXPECT_EQ(test::readFile(dir.path() / "first.csv"), "Name,Note\nAda,row 0\nBen,row 1\nCleo,row 2\n");

    // "Choose Another…" cancelled: card and saved line stay.
    child<QPushButton>("chooseAnother")->click();
    ASSERT_EQ(host.files.opens.size(), 1u);
    EXPECT_EQ(host.files.opens[0].title, QStringLiteral("Choose a returned file to restore."));
    EXPECT_TRUE(shown("resultCard"));
    EXPECT_EQ(savedLine(), QStringLiteral("Saved “first.csv”"));

    host.files.answers = {qpath(dir.path() / "second.csv")};
    child<QPushButton>("saveRestored")->click();
    EXPECT_EQ(savedLine(), QStringLiteral("Saved “second.csv”"));

    // A file chosen through "Choose Another…" replaces the result and clears the saved line.
    const auto next = dir.write("other.csv", csvWith(1));
    // Open and save panels draw on the same list of answers, so it is refilled before each click
    // that should succeed.
    host.files.answers = {qpath(next)};
    child<QPushButton>("chooseAnother")->click();
    ASSERT_TRUE(test::waitFor([&] { return view->intake().isFinished() && !session.busy(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(session.ready()->fileName, QStringLiteral("other.csv"));
    EXPECT_FALSE(shown("savedAs"));
    EXPECT_TRUE(host.persisted.empty());
}

TEST_F(RestoreTab, ThePasteHalfRestoresCopiesAndKeepsItsCount) {
    auto* input = child<QPlainTextEdit>("pasted");
    auto* output = child<QPlainTextEdit>("restoredText");
    auto* restore = child<QPushButton>("restoreText");
    auto* copy = child<QPushButton>("copyRestored");
    EXPECT_FALSE(shown("restoredCount"));
    // With nothing restored the output shows one space instead of empty text.
    EXPECT_EQ(output->toPlainText(), QStringLiteral(" "));
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(restore->isEnabled());

    // Spaces only: the test is emptiness, not blankness.
    QTest::keyClicks(input, QStringLiteral("   "));
    EXPECT_EQ(session.pasted(), QStringLiteral("   "));
    EXPECT_TRUE(restore->isEnabled());
    restore->click();
    // A count of 0 is a result and is shown, unlike having no count at all, which hides the label.
    EXPECT_EQ(text("restoredCount"), QStringLiteral("0 restored"));
    EXPECT_TRUE(shown("restoredCount"));
    EXPECT_TRUE(copy->isEnabled());

    // The session's text reaches the editor; Ctrl+Return restores from inside the editor.
    session.setPasted(QStringLiteral("Maren and Tobias wrote."));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("Maren and Tobias wrote."));
    // The keys go to the editor itself, which must pass Ctrl+Return on as a command and not insert
    // a line break; the input is compared again afterwards.
    input->setFocus();
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(output->toPlainText(), QStringLiteral("Ada and Ben wrote."));
    EXPECT_EQ(text("restoredCount"), QStringLiteral("2 restored"));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("Maren and Tobias wrote."));

    copy->click();
    EXPECT_EQ(host.board.content, QStringLiteral("Ada and Ben wrote."));
    EXPECT_TRUE(host.problems.empty());
    // A clipboard that keeps nothing is a problem, not a copy.
    host.board.dropsWrites = true;
    // The earlier copy left this very text on the board, where it would make a dropped write look
    // like one that worked.
    host.board.content.clear();
    copy->click();
    ASSERT_EQ(host.problems.size(), 1u);
    EXPECT_EQ(host.problems[0].title, QStringLiteral("The text couldn’t be copied"));

    // A reset brings back the drop zone and empty editors.
    session.reset();
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_EQ(output->toPlainText(), QStringLiteral(" "));
    EXPECT_FALSE(shown("restoredCount"));
    EXPECT_TRUE(shown("dropZone"));
}

TEST_F(RestoreTab, Ctrl_ReturnDoesNothingWhileNothingIsPasted) {
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    // The count must stay unset, not become 0: no restore may have run.
    EXPECT_FALSE(session.restoredCount());
}

}  // namespace
}  // namespace corvane
