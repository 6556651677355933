/*
 * Tests the review step, from its fixed sentences to the page where findings are left out, terms
 * added, suggestions answered and the swap started. The fixture loads a file into a SwapSession,
 * waits for the scan, moves the session to review and then builds the page over it. Clicks change
 * the session, and the page's model and row widgets follow, some at once and some after a rescan.
 * Name suggestions and the local model are fakes that the test controls, and work runs on a pool
 * owned by the fixture so that it can be waited for.
 */
#include "support/SessionSupport.hpp"

#include "TavrelAI/NameModel.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

#include "TavrelApp/ReviewModel.hpp"
#include "TavrelApp/ReviewStep.hpp"
#include "TavrelApp/SwapSession.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using tavrel::CellRef;
using tavrel::ColumnID;
using Section = ReviewModel::Section;

// A local model whose every answer waits until the test lets it go.
class HeldModel final : public tavrel::NameModel {
public:
    // Starts with no permits, so a call to names blocks until the test releases one. Every call
    // uses up one permit.
    QSemaphore gate;
    // The stop token is not looked at: a request to stop doesn't wake a waiting call, only a
    // release does. Anything that waits for the pool must release the gate first.
    tavrel::NameModelResult names(const tavrel::NameRequest&, std::stop_token) override {
        gate.acquire();
        // An empty list is a good answer that found no names, not a failure.
        return std::vector<std::u16string>{};
    }
};

// Suggestions fixed by the test, with or without a local model.
class FixedNames final : public NameSuggestions {
public:
    // May be changed between scans; the next call to suggest returns whatever is here then.
    Lists lists;
    bool available = false;
    std::shared_ptr<HeldModel> held = std::make_shared<HeldModel>();
    // The arguments are ignored, so a suggestion the user dismissed is still offered on every
    // scan. Keeping it hidden is up to the session.
    Lists suggest(const tavrel::Spreadsheet&, const tavrel::Scan&, const tavrel::ScanOptions&,
                  const std::vector<ModelAnswer>&) const override {
        return lists;
    }
    bool modelAvailable() const override { return available; }
    // Hands out the shared held model, or null while no model is available. The held model itself
    // always exists, so TearDown can release its gate in every test.
    std::shared_ptr<tavrel::NameModel> startModel() const override { return available ? held : nullptr; }
};

// The id is built from the name, so "Bubba" becomes "cells|Bubba", and two suggestions for one
// name in a test would share an id.
NameSuggestion cellsSuggestion(const char16_t* name, std::vector<CellRef> cells, std::vector<std::u16string> samples = {}) {
    NameSuggestion s;
    s.id = std::u16string(u"cells|") + name;
    s.text = name;
    s.target = std::move(cells);
    s.samples = std::move(samples);
    return s;
}

// Order matters in this fixture: the pool, the suggestions and the key are set before any load,
// and the page is built after the scan. Members are destroyed in reverse, so the page goes before
// the session and host it uses, and the pool outlives them all.
struct ReviewPage : ::testing::Test {
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        session.setThreadPool(&pool);
        session.setNameSuggestions(names);
        host.key = std::make_unique<tavrel::ProjectKey>(test::makeKey());
    }
    void TearDown() override {
        // The gate is opened first because a model call may still be waiting on it, and
        // waitForDone would then never return. The permits far exceed the few calls these tests
        // make. The page goes before the wait, and the process-wide locale is reset last.
        names->held->gate.release(100000);
        page.reset();
        pool.waitForDone();
        QLocale::setDefault(QLocale::c());
    }
    // Runs the scan to its end before the page exists, so a test starts with the findings already
    // in their sections. Tests that need a page without a file, or a file that isn't CSV text,
    // build the page themselves.
    void load(std::string csv, const std::u16string& name = u"clients.csv") {
        session.load(test::openDocument(std::move(csv), name), *host.key);
        settle();
        session.setStep(SwapSession::Step::review);
        page = std::make_unique<ReviewStep>(host, session);
        page->resize(1000, 700);
        page->show();
    }
    // Waits for the running scan, and returns at once when none is running, so whatever starts the
    // scan must have been called before.
    void settle() { ASSERT_TRUE(test::waitFor([&] { return !session.scanning(); })); }
    // The index is invalid when the section isn't shown, which is how tests check that a section
    // is absent.
    QModelIndex section(Section s) const { return page->model()->sectionIndex(s); }
    QString title(Section s) const { return section(s).data().toString(); }
    QString bar() const { return page->findChild<QLabel*>(QStringLiteral("willBeReplaced"))->text(); }
    // Looks the button up on each call, since rows that hold buttons are rebuilt as the session
    // changes. Gives null when there is none.
    QPushButton* button(const char* name) const { return page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // The section must be present. An invalid parent means the top level to a Qt model, so the row
    // would then name a section and not a finding.
    QModelIndex finding(Section s, int row) const { return page->model()->index(row, 0, section(s)); }

    QThreadPool pool;
    std::shared_ptr<FixedNames> names = std::make_shared<FixedNames>();
    test::FakeSessionHost host;
    SwapSession session;
    std::unique_ptr<ReviewStep> page;
};

TEST(ReviewTexts, TheFreeTextWarningCellCountsAndEstimates) {
    // This test has no fixture, so it sets the locale for the comma in "1,234 cells" itself and
    // puts it back at the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString tail = QStringLiteral("look through them before you share, and add anything missed below. Corvane swaps "
                                        "what it finds for stand-ins; it doesn’t anonymize a file.");
    const QString head = QStringLiteral("Names inside free text (notes, comments) can be missed. ");
    // With no free text the sentence about the number of cells is left out altogether.
    EXPECT_EQ(ReviewModel::freeTextWarning(0), head + tail);
    EXPECT_EQ(ReviewModel::freeTextWarning(1), head + QStringLiteral("This file has 1 cells of free text; ") + tail);
    EXPECT_EQ(ReviewModel::freeTextWarning(5), head + QStringLiteral("This file has 5 cells of free text; ") + tail);
    EXPECT_EQ(ReviewModel::cellsText(1), QStringLiteral("1 cell"));
    EXPECT_EQ(ReviewModel::cellsText(1234), QStringLiteral("1,234 cells"));
    EXPECT_EQ(ReviewStep::estimateText(12, 5),
              QStringLiteral("The local model can read 12 cells for names the rules missed, on this computer (about 5 s)."));
    EXPECT_EQ(ReviewStep::estimateText(1, 1),
              QStringLiteral("The local model can read 1 cell for names the rules missed, on this computer (about 1 s)."));
    EXPECT_EQ(ReviewStep::estimateText(0, 0), QStringLiteral("Nothing left for the local model to read in this file."));
    // Zero unread and zero failed cells add nothing to the sentence; in the next case the 2 and
    // the 30 each bring their own clause.
    EXPECT_EQ(ReviewStep::summaryText(12, 0, 0),
              QStringLiteral("The local model read 12 cells. Anything it found is listed above."));
    EXPECT_EQ(ReviewStep::summaryText(12, 2, 30),
              QStringLiteral("The local model read 12 cells (2 it couldn’t); 30 more weren’t read. Anything it found is "
                             "listed above."));

    const std::vector<std::u16string> twoSheets{u"Sheet1", u"Sheet2"};
    struct Case {
        std::vector<CellRef> cells;
        std::vector<std::u16string> sheets;
        QString list;
    };
    // A cell is sheet, row and column, each counted from 0. {1, 3, 1} is the second sheet, row 4,
    // column B, so Sheet2!B4. Column 27 is AB, because 25 is Z and 26 is AA. The sheet name
    // appears when there are several sheets, and not with one or none listed. Three cells are
    // spelled out and the rest counted, so five cells end in "and 2 more".
    const Case cases[] = {
        {{{1, 3, 1}, {1, 8, 1}, {1, 1, 2}, {1, 4, 4}}, twoSheets, QStringLiteral("Sheet2!B4, Sheet2!B9, Sheet2!C2 and 1 more")},
        {{{0, 0, 0}, {0, 1, 0}, {0, 2, 27}}, {u"clients"}, QStringLiteral("A1, A2, AB3")},
        {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}}, {}, QStringLiteral("A1, A2, A3 and 2 more")},
    };
    for (const Case& c : cases) EXPECT_EQ(ReviewStep::cellList(cellsSuggestion(u"Ann", c.cells), c.sheets), c.list);
    QLocale::setDefault(QLocale::c());
}

TEST_F(ReviewPage, SectionsCountFindingsAndLeavingOutChangesOnlyItsKind) {
    load(test::customersCSV(3));
    EXPECT_EQ(title(Section::name), QStringLiteral("Names (3)"));
    EXPECT_TRUE(section(Section::email).isValid());
    EXPECT_FALSE(section(Section::suggestions).isValid());
    EXPECT_EQ(title(Section::missed), QStringLiteral("Missed something?"));
    // This index is used to the end of the test. That works because leaving a finding out changes
    // its state but neither removes nor moves its row.
    const QModelIndex ann = finding(Section::name, 0);
    EXPECT_EQ(ann.data().toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(ann.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Name Ann Lee, 1 cell, becomes ") + ann.data(ReviewModel::standInRole).toString());
    const int64_t total = session.scan()->count();
    // The marker %1 stands twice, and one arg call fills both places, so this expects the full
    // total on each side.
    EXPECT_EQ(bar(), QStringLiteral("%1 of %1 will be replaced").arg(total));
    EXPECT_TRUE(button("swap")->isEnabled());
    EXPECT_EQ(button("swap")->text(), QStringLiteral("Swap and Save…"));

    // A check box reads and writes the left-out set.
    ASSERT_TRUE(page->model()->setData(ann, Qt::Unchecked, Qt::CheckStateRole));
    // The left-out set holds item ids, not the text shown in the row.
    EXPECT_TRUE(session.excluded().contains(ann.data(ReviewModel::itemIDRole).toString().toStdU16String()));
    EXPECT_EQ(ann.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    // Ann Lee stands in one cell, so leaving the name out lowers the count by exactly one while
    // the total stays.
    EXPECT_EQ(bar(), QStringLiteral("%1 of %2 will be replaced").arg(total - 1).arg(total));

    // Leave All in Emails, then Include All in Names: the emails stay left out.
    page->leaveAll(int(tavrel::ValueKind::email));
    page->includeAll(int(tavrel::ValueKind::name));
    EXPECT_EQ(ann.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(finding(Section::email, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    // Everything left out: nothing to swap.
    for (int kind = 0; kind < 4; ++kind) page->leaveAll(kind);
    EXPECT_EQ(bar(), QStringLiteral("0 of %1 will be replaced").arg(total));
    EXPECT_FALSE(button("swap")->isEnabled());
    // Return normally presses the swap button, so with the button off it must not open a save
    // panel either.
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_TRUE(host.files.saves.empty());
}

TEST_F(ReviewPage, ATermIsAddedByReturnInItsFieldAndNeverSwaps) {
    load("Name,Note\nAnn Lee,called Bubba about it\n");
    auto* term = page->findChild<QLineEdit*>(QStringLiteral("term"));
    auto* kind = page->findChild<QComboBox*>(QStringLiteral("termKind"));
    // Spaces alone don't make a term: the button stays off, and Return empties the field without
    // adding anything.
    QTest::keyClicks(term, QStringLiteral("   "));
    EXPECT_FALSE(button("addTerm")->isEnabled());
    QTest::keyClick(term, Qt::Key_Return);
    EXPECT_TRUE(term->text().isEmpty());
    EXPECT_TRUE(session.options().extraTerms.empty());

    // The entries of the box follow the order of ValueKind, so the enum's number serves as the
    // index.
    kind->setCurrentIndex(int(tavrel::ValueKind::name));
    QTest::keyClicks(term, QStringLiteral("Bubba"));
    EXPECT_TRUE(button("addTerm")->isEnabled());
    QTest::keyClick(term, Qt::Key_Return);
    EXPECT_TRUE(term->text().isEmpty());
    ASSERT_EQ(session.options().extraTerms.size(), 1u);
    EXPECT_EQ(session.options().extraTerms[0].text, u"Bubba");
    // Return was meant for the field. Had it reached the page as well, it would have pressed the
    // swap button and opened a save panel.
    EXPECT_EQ(session.step(), SwapSession::Step::review);
    EXPECT_TRUE(host.files.saves.empty());
    settle();
    // The rebuilt row keeps the kind and an empty field.
    term = page->findChild<QLineEdit*>(QStringLiteral("term"));
    ASSERT_TRUE(term);
    EXPECT_TRUE(term->text().isEmpty());
    EXPECT_EQ(page->findChild<QComboBox*>(QStringLiteral("termKind"))->currentIndex(), int(tavrel::ValueKind::name));
    // The whole section is searched because the place of the new name among the others is not what
    // this test is about.
    bool found = false;
    for (int row = 0; row < page->model()->rowCount(section(Section::name)); ++row)
        found |= finding(Section::name, row).data().toString() == QStringLiteral("Bubba");
    EXPECT_TRUE(found);
}

TEST_F(ReviewPage, SuggestionsAreAddedOrDismissedAndTheModelRowFollowsItsState) {
    // Sheet 0, row 1, column 1 is B2, the note under the header, which is the address the row's
    // detail must show.
    names->lists.tagger = {cellsSuggestion(u"Bubba", {{0, 1, 1}}, {u"called Bubba about it"})};
    NameSuggestion column;
    column.id = u"column|1";
    column.text = u"Contact";
    // The third column of the first sheet, so this suggestion is for a whole column and not for
    // single cells.
    column.target = ColumnID{0, 2};
    column.samples = {u"Zed Quill", u"Ona Fisk"};
    names->lists.tagger.push_back(column);
    load("Name,Note,Contact\nAnn Lee,called Bubba about it,Zed Quill\nBo Ray,hi,Ona Fisk\n");
    EXPECT_EQ(title(Section::suggestions), QStringLiteral("Possible names the rules missed (2)"));
    const QModelIndex suggestions = section(Section::suggestions);
    // Two suggestion rows, then the footer (no model row without a model).
    ASSERT_EQ(page->model()->rowCount(suggestions), 3);
    EXPECT_EQ(page->model()->index(2, 0, suggestions).data().toString(),
              QStringLiteral("Suggestions only: nothing here is replaced unless you add it. Found on this computer by "
                             "Corvane’s name finder, which can be wrong, so check each one."));
    auto rows = page->findChildren<QWidget*>(QStringLiteral("suggestion"));
    // The widgets come in the order of the suggestions, so the first is Bubba and the second the
    // Contact column.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("Possible name Bubba, in 1 cell, from Corvane’s name finder"));
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("suggestionDetail"))->text(),
              QStringLiteral("B2: called Bubba about it"));
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("suggestionTitle"))->text(),
              QStringLiteral("Treat the column “Contact” as names"));
    EXPECT_EQ(rows[1]->findChild<QLabel*>(QStringLiteral("suggestionDetail"))->text(), QStringLiteral("Zed Quill · Ona Fisk"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("Possible column of names, Contact, from Corvane’s name finder"));

    // Not a Name: gone for good, also after a rescan.
    rows[1]->findChild<QPushButton*>(QStringLiteral("dismissSuggestion"))->click();
    // The fake goes on offering the column, so dropping to one suggestion shows that the session
    // filters out what was dismissed.
    ASSERT_TRUE(test::waitFor([&] { return session.suggestions().size() == 1; }));
    EXPECT_EQ(title(Section::suggestions), QStringLiteral("Possible names the rules missed (1)"));
    // Add: the row goes at once, and the name joins Names once the rescan lands. The name
    // finder no longer offers a name once it is marked, so the fake offers nothing from here on.
    names->lists.tagger.clear();
    // The rows are fetched again because the earlier list may point to widgets that were replaced
    // after the dismissal. Bubba is the one suggestion left, so it is the first.
    page->findChildren<QWidget*>(QStringLiteral("suggestion"))[0]->findChild<QPushButton*>(QStringLiteral("acceptSuggestion"))->click();
    ASSERT_TRUE(test::waitFor([&] { return session.suggestions().empty(); }));
    settle();
    // With no suggestion left and no model available, the section has nothing to show and goes
    // away.
    EXPECT_FALSE(section(Section::suggestions).isValid());
    bool found = false;
    for (int row = 0; row < page->model()->rowCount(section(Section::name)); ++row)
        found |= finding(Section::name, row).data().toString() == QStringLiteral("Bubba");
    EXPECT_TRUE(found);
}

TEST_F(ReviewPage, WithAModelTheSectionStaysAndTheRowShowsEachState) {
    names->available = true;
    load("Name,Note\nAnn Lee,called Bubba about the lease on Monday\n");
    EXPECT_EQ(title(Section::suggestions), QStringLiteral("Names the rules may have missed"));
    const QModelIndex suggestions = section(Section::suggestions);
    // There are no suggestions here, so the section holds the model row at index 0 and the footer
    // at index 1.
    ASSERT_EQ(page->model()->rowCount(suggestions), 2);
    EXPECT_TRUE(page->model()->index(1, 0, suggestions).data().toString().contains(
        QStringLiteral(" and, when you ask, the local model; both can be wrong, so check each one.")));
    auto* text = page->findChild<QLabel*>(QStringLiteral("modelText"));
    ASSERT_TRUE(text);
    const auto estimate = session.modelEstimate();
    EXPECT_EQ(text->text(), ReviewStep::estimateText(estimate.cells, estimate.seconds));
    // With nothing to read there is nothing to ask, so the button follows the estimate.
    EXPECT_EQ(button("askModel")->isEnabled(), estimate.cells > 0);

    // The row's widget is replaced at each state; the old one goes once the loop runs.
    auto modelRow = [&] { return page->list()->indexWidget(page->model()->index(0, 0, suggestions)); };
    // The state is set directly, so no model runs and the row can be checked at chosen numbers.
    // The widget is asked for through the view each time, as a search by name could still find the
    // one being replaced.
    session.setModelState(SwapSession::ModelState::asking(0, 12));
    EXPECT_EQ(modelRow()->findChild<QLabel*>(QStringLiteral("modelText"))->text(), QStringLiteral("Reading cell 0 of 12…"));
    EXPECT_TRUE(modelRow()->findChild<QPushButton*>(QStringLiteral("stopModel")));
    session.setModelState(SwapSession::ModelState::finished(12, 2, 30));
    EXPECT_EQ(modelRow()->findChild<QWidget*>(QStringLiteral("modelSummary"))->accessibleName(),
              ReviewStep::summaryText(12, 2, 30));
}

// A local model server started while the file is in review is offered without opening the file
// again, once the page is shown again; one that stops goes away at the next timed look.
TEST_F(ReviewPage, TheModelRowFollowsTheServerWithoutANewFile) {
    load("Name,Note\nAnn Lee,called Bubba about the lease on Monday\n");
    EXPECT_FALSE(page->model()->hasModelRow());
    EXPECT_FALSE(section(Section::suggestions).isValid());

    // Attached after the load's own scan, so a count of zero means that the model row appeared
    // without another scan.
    QSignalSpy rescans(&session, &SwapSession::scanningChanged);
    names->available = true;
    // Showing the page again is what makes it look for a model; becoming available is not
    // announced by the fake.
    page->hide();
    page->show();
    ASSERT_TRUE(test::waitFor([&] { return page->model()->hasModelRow(); }));
    EXPECT_EQ(title(Section::suggestions), QStringLiteral("Names the rules may have missed"));
    ASSERT_TRUE(page->findChild<QPushButton*>(QStringLiteral("askModel")));
    EXPECT_EQ(rescans.count(), 0);

    // The page stays on screen this time, so the change has to be noticed by the timed look. Its
    // interval is shortened to keep the test quick.
    names->available = false;
    session.setModelRecheckInterval(10);
    ASSERT_TRUE(test::waitFor([&] { return !page->model()->hasModelRow(); }));
    EXPECT_FALSE(section(Section::suggestions).isValid());
}

TEST_F(ReviewPage, CheckBoxesAndHeaderButtonsChangeOnlyTheirRows) {
    load(test::customersCSV(3));
    QTreeView* list = page->list();
    const QModelIndex ann = finding(Section::name, 0);
    // The id is kept as text, so the left-out set can be checked without going through the model
    // again.
    const std::u16string annID = ann.data(ReviewModel::itemIDRole).toString().toStdU16String();
    const int64_t total = session.scan()->count();

    // A click on the row switches it off, and only that row is announced to the view.
    QSignalSpy changed(page->model(), &QAbstractItemModel::dataChanged);
    // The row must be in sight first, since its rectangle is where the click lands. The click goes
    // to the viewport because that is the widget in an item view that receives the mouse.
    list->scrollTo(ann);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(ann).center());
    EXPECT_TRUE(session.excluded().contains(annID));
    ASSERT_EQ(changed.count(), 1);
    // The first and last index of the change are both Ann's row, so the signal covers that row and
    // nothing more.
    EXPECT_EQ(changed[0][0].toModelIndex(), ann);
    EXPECT_EQ(changed[0][1].toModelIndex(), ann);
    EXPECT_EQ(bar(), QStringLiteral("%1 of %2 will be replaced").arg(total - 1).arg(total));
    // Space on the current row switches it back on.
    list->setCurrentIndex(ann);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_FALSE(session.excluded().contains(annID));

    // The header buttons of Names act on names alone.
    QWidget* names = list->indexWidget(section(Section::name));
    ASSERT_TRUE(names);
    names->findChild<QPushButton*>(QStringLiteral("leaveAll"))->click();
    for (int row = 0; row < page->model()->rowCount(section(Section::name)); ++row)
        EXPECT_EQ(finding(Section::name, row).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    for (int row = 0; row < page->model()->rowCount(section(Section::email)); ++row)
        EXPECT_EQ(finding(Section::email, row).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // The set is exactly as large as the section, so it holds one id for each name and none for an
    // email.
    EXPECT_EQ(session.excluded().size(), std::size_t(page->model()->rowCount(section(Section::name))));
    names->findChild<QPushButton*>(QStringLiteral("includeAll"))->click();
    EXPECT_TRUE(session.excluded().empty());
    EXPECT_EQ(bar(), QStringLiteral("%1 of %1 will be replaced").arg(total));
}

// Leaving out a long list redraws the rows in sight wherever the list is scrolled, and every row
// reads its new state.
TEST_F(ReviewPage, LeavingOutALongListRedrawsTheRowsInSight) {
    const char* first[] = {"Jane", "John", "Mary", "Robert", "Linda", "Ana", "Wei", "Fatima", "Carlos", "Grace"};
    std::string csv = "Name,Amount\n";
    // Builds 1500 different names: two words picked by the last two digits, and a letter that
    // moves on every hundred rows. Row 1234 takes Linda, then Robert, then the letter m, and
    // becomes "Linda Robertmson". Without the letter the names would repeat after 100 rows and
    // collapse into fewer findings.
    for (int r = 0; r < 1500; ++r)
        csv += std::string(first[r % 10]) + " " + first[(r / 10) % 10] + char('a' + (r / 100) % 26) + "son," +
               std::to_string(r) + "\n";
    load(csv);
    const int rows = page->model()->rowCount(section(Section::name));
    // A lower bound is enough: the list must be far longer than the window, but the scan need not
    // find every one of the 1500 names.
    ASSERT_GE(rows, 1200);
    QTreeView* list = page->list();

    // Gathers the areas painted while it is installed as an event filter. It returns false so that
    // the view still receives each event and really paints.
    struct Painted final : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } painted;
    // The top, the middle and the end of the list, because a redraw that worked from the wrong
    // rows could still look right at the top.
    for (const int row : {0, rows / 2, rows - 1}) {
        SCOPED_TRACE(row);
        // Includes everything again, so that leaving all out is a real change in each round.
        session.setExcluded({});
        list->scrollTo(finding(Section::name, row), QAbstractItemView::PositionAtCenter);
        // Lets the painting caused by the scroll and the reset happen before the filter goes in.
        // Otherwise those paints would be counted and the test could pass without any redraw by
        // leaveAll.
        QTest::qWait(20);
        list->viewport()->installEventFilter(&painted);
        painted.region = {};
        page->leaveAll(int(tavrel::ValueKind::name));
        // Paint events are delivered by the event loop, so nothing would have been recorded
        // without this wait.
        QTest::qWait(20);
        list->viewport()->removeEventFilter(&painted);
        const QRect shown = list->visualRect(finding(Section::name, row));
        // The next check is about a row in sight. Both the row's rectangle and the painted region
        // are in the viewport's coordinates, so they can be compared directly.
        ASSERT_TRUE(list->viewport()->rect().intersects(shown));
        EXPECT_TRUE(painted.region.contains(shown.center()));
        for (const int r : {0, rows / 2, rows - 1})
            EXPECT_EQ(finding(Section::name, r).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    }
    EXPECT_EQ(session.excluded().size(), std::size_t(rows));
}

TEST_F(ReviewPage, RowsCarryTheirCountsCapsulesAndTheConflictNotice) {
    // The key already holds a value of this file, and one of its stand-ins stands in the file.
    // A word of the file is also a name stand-in of the key.
    host.key->add({tavrel::EntryKind::email, u"ann@corp.com", u"zed.quill@example.com"});
    host.key->add({tavrel::EntryKind::firstName, u"Maren", u"Quill"});
    std::string csv = "Name,Email,Note\n";
    // The same row 1234 times makes one email finding with a count of 1234, enough to need a comma
    // in the visible text. The accessible text keeps the plain digits.
    for (int i = 0; i < 1234; ++i) csv += "Ann Lee,ann@corp.com,ok\n";
    csv += "Bo Ray,bo@corp.com,Talked with Maren Holt about the lease and signed it with a quill pen today\n";
    load(csv);
    const QModelIndex email = finding(Section::email, 0);
    EXPECT_EQ(email.data().toString(), QStringLiteral("ann@corp.com"));
    EXPECT_EQ(email.data(ReviewModel::standInRole).toString(), QStringLiteral("zed.quill@example.com"));
    EXPECT_TRUE(email.data(ReviewModel::inKeyRole).toBool());
    EXPECT_EQ(ReviewModel::cellsText(email.data(ReviewModel::countRole).toLongLong()), QStringLiteral("1,234 cells"));
    EXPECT_EQ(email.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Email ann@corp.com, 1234 cells, becomes zed.quill@example.com"));
    // Some name must carry the free text mark exactly when the scan counted free text cells, so
    // the check holds for either outcome.
    bool freeText = false;
    for (int row = 0; row < page->model()->rowCount(section(Section::name)); ++row)
        freeText |= finding(Section::name, row).data(ReviewModel::inFreeTextRole).toBool();
    EXPECT_EQ(freeText, session.scan()->freeTextCells > 0);

    const auto& notices = page->model()->notices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().text, ReviewModel::freeTextWarning(session.scan()->freeTextCells));
    // The order is fixed at both ends: the free text warning leads and the conflict with the key
    // closes the list.
    EXPECT_EQ(notices.back().look, ReviewModel::Look::caution);
    EXPECT_EQ(notices.back().text,
              QStringLiteral("Already stand-ins in this key: Quill. They’re in this file as they are, "
                             "so restoring a file would turn them into real values."));
}

TEST_F(ReviewPage, AWorkbooksWarningsFollowTheFreeTextWarningVerbatim) {
    session.load(test::openDocument(test::fixture("scrubber/phones.xlsx"), u"phones.xlsx"), *host.key);
    settle();
    session.setStep(SwapSession::Step::review);
    page = std::make_unique<ReviewStep>(host, session);
    const auto& warnings = session.scan()->warnings;
    ASSERT_FALSE(warnings.empty());
    const auto& notices = page->model()->notices();
    // One more than the scan's warnings, for the free text warning in front. This is why warning i
    // is compared with notice i + 1.
    ASSERT_EQ(notices.size(), warnings.size() + 1);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        EXPECT_EQ(notices[i + 1].text, QString::fromStdU16String(warnings[i]));
        EXPECT_EQ(notices[i + 1].symbol, QStringLiteral("info.circle"));
    }
    EXPECT_EQ(button("swap")->text(), QStringLiteral("Swap and Save…"));
}

TEST_F(ReviewPage, APDFShowsItsHiddenWordsBeforeItsFactsAndCopiesText) {
    test::PDFBuilder b;
    const std::string font = test::standardFont(b, "Helvetica");
    // The page draws two lines. The second switches to text rendering mode 3, which in PDF neither
    // fills nor strokes, so its words are in the file but can't be seen.
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " +
              b.addStream("BT /F1 12 Tf 72 700 Td (Ann Lee signed the lease on Monday) Tj ET\n"
                          "BT 3 Tr /F1 12 Tf 72 650 Td (Hidden Person) Tj ET\n"));
    session.openPDF(b.bytes(), QStringLiteral("lease.pdf"), *host.key);
    // Opening a PDF finishes later. The step change shows that the document is in; settling before
    // that could find no scan running and return too early.
    ASSERT_TRUE(test::waitFor([&] { return session.step() == SwapSession::Step::columns; }));
    settle();
    session.setStep(SwapSession::Step::review);
    page = std::make_unique<ReviewStep>(host, session);
    const tavrel::PDFTextDocument* pdf = session.file()->pdf();
    ASSERT_FALSE(pdf->hidden.empty());
    const auto& notices = page->model()->notices();
    // The free text warning and the hidden words notice come first, followed by one notice for
    // each fact, so fact i is notice 2 + i.
    ASSERT_EQ(notices.size(), 2 + pdf->facts().size());
    EXPECT_EQ(notices[1].symbol, QStringLiteral("eye.slash"));
    EXPECT_EQ(notices[1].text,
              QStringLiteral("This PDF has text you can’t see on the page. ") + PDFWording::hiddenWordsNote(*pdf));
    for (std::size_t i = 0; i < pdf->facts().size(); ++i)
        EXPECT_EQ(notices[2 + i].text, PDFWording::pdfFactText(pdf->facts()[i]));
    // A PDF is never written back, so the swap ends in copied text and the button says so.
    EXPECT_EQ(button("swap")->text(), QStringLiteral("Swap and Copy Text"));
}

TEST_F(ReviewPage, TheSwapButtonWaitsForARescanAndAnswersReturn) {
    load(test::customersCSV(3));
    // Taken before the rescan, to show that the list doesn't empty while the new scan is running.
    const int rows = page->model()->rowCount(section(Section::name));
    session.addExtraTerm(QStringLiteral("Bubba"), tavrel::ValueKind::name, *host.key);
    // The scan must be under way as soon as the call returns; the checks up to settle are about
    // this in-between state.
    ASSERT_TRUE(session.scanning());
    EXPECT_FALSE(button("swap")->isEnabled());
    EXPECT_EQ(page->model()->rowCount(section(Section::name)), rows);  // the previous findings stay
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_TRUE(host.files.saves.empty());
    settle();
    EXPECT_TRUE(button("swap")->isEnabled());
    // Return elsewhere on the page presses the swap button: the save panel asks (and is cancelled).
    QTest::keyClick(page.get(), Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] { return !session.working(); }));
    // One panel in the whole test: the Return pressed during the scan asked for nothing. The fake
    // had no answer for this one, so the session stays in review.
    EXPECT_EQ(host.files.saves.size(), 1u);
    EXPECT_EQ(session.step(), SwapSession::Step::review);
}

TEST_F(ReviewPage, IsEmptyUntilAScanLands) {
    // No file is loaded and the page is built by hand, so it has to cope with a session that has
    // no scan.
    page = std::make_unique<ReviewStep>(host, session);
    EXPECT_EQ(page->model()->rowCount(), 0);
    EXPECT_FALSE(button("swap")->isEnabled());
    EXPECT_EQ(bar(), QStringLiteral("0 of 0 will be replaced"));
}

TEST_F(ReviewPage, TheModelRowAsksStopsAndIsDisabledWithNothingToRead) {
    names->available = true;
    std::string csv = "Name,Note\n";
    // The number at the end makes every note different, so the model has twelve distinct texts to
    // consider.
    for (int i = 0; i < 12; ++i)
        csv += "Ann Lee,Spoke with Quorra Vantablack about the lease renewal and the parking spot " + std::to_string(i) + "\n";
    load(csv);
    const QModelIndex suggestions = section(Section::suggestions);
    auto modelRow = [&] { return page->list()->indexWidget(page->model()->index(0, 0, suggestions)); };
    const auto estimate = session.modelEstimate();
    ASSERT_GT(estimate.cells, 0);
    EXPECT_EQ(modelRow()->findChild<QLabel*>(QStringLiteral("modelText"))->text(),
              ReviewStep::estimateText(estimate.cells, estimate.seconds));
    QPushButton* ask = modelRow()->findChild<QPushButton*>(QStringLiteral("askModel"));
    ASSERT_TRUE(ask && ask->isEnabled());
    // The model waits at its gate from here on, so the progress can't move past 0 while the row is
    // checked.
    ask->click();
    ASSERT_EQ(session.modelState().kind, SwapSession::ModelState::Kind::asking);
    EXPECT_EQ(modelRow()->findChild<QLabel*>(QStringLiteral("modelText"))->text(),
              QStringLiteral("Reading cell 0 of %1…").arg(estimate.cells));
    EXPECT_EQ(modelRow()->findChild<QProgressBar*>(QStringLiteral("modelProgress"))->value(), 0);
    modelRow()->findChild<QPushButton*>(QStringLiteral("stopModel"))->click();
    // Stopping takes effect in the session at once, even though a call may still be waiting at the
    // gate.
    EXPECT_EQ(session.modelState().kind, SwapSession::ModelState::Kind::idle);
    ASSERT_TRUE(modelRow()->findChild<QPushButton*>(QStringLiteral("askModel")));
    // Lets the held calls return so that the pool can empty; waiting without the release would
    // hang. Nothing from the first file is then still running when the next is loaded.
    names->held->gate.release(1000);
    pool.waitForDone();

    // A file with nothing for the model: the sentence says so and the button is off.
    page.reset();
    // The file has a single column with a name the rules already find, so the model has no text
    // left to read. The row still appears, with its button off.
    load("Name\nAnn Lee\n");
    QWidget* row = page->list()->indexWidget(page->model()->index(0, 0, section(Section::suggestions)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("modelText"))->text(),
              QStringLiteral("Nothing left for the local model to read in this file."));
    EXPECT_FALSE(row->findChild<QPushButton*>(QStringLiteral("askModel"))->isEnabled());
}

}  // namespace
}  // namespace corvane
