#include "support/SessionSupport.hpp"

#include "TavrelApp/ReviewModel.hpp"
#include "TavrelApp/ReviewStep.hpp"
#include "TavrelApp/SwapSession.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using tavrel::CellRef;
using tavrel::ColumnID;
using Section = ReviewModel::Section;

// Suggestions fixed by the test, with or without a local model.
class FixedNames final : public NameSuggestions {
public:
    Lists lists;
    bool available = false;
    Lists suggest(const tavrel::Spreadsheet&, const tavrel::Scan&, const tavrel::ScanOptions&,
                  const std::vector<ModelAnswer>&) const override {
        return lists;
    }
    bool modelAvailable() const override { return available; }
};

NameSuggestion cellsSuggestion(const char16_t* name, std::vector<CellRef> cells, std::vector<std::u16string> samples = {}) {
    NameSuggestion s;
    s.id = std::u16string(u"cells|") + name;
    s.text = name;
    s.target = std::move(cells);
    s.samples = std::move(samples);
    return s;
}

struct ReviewPage : ::testing::Test {
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        session.setThreadPool(&pool);
        session.setNameSuggestions(names);
        host.key = std::make_unique<tavrel::ProjectKey>(test::makeKey());
    }
    void TearDown() override {
        page.reset();
        pool.waitForDone();
        QLocale::setDefault(QLocale::c());
    }
    void load(std::string csv, const std::u16string& name = u"clients.csv") {
        session.load(test::openDocument(std::move(csv), name), *host.key);
        settle();
        session.setStep(SwapSession::Step::review);
        page = std::make_unique<ReviewStep>(host, session);
        page->resize(1000, 700);
        page->show();
    }
    void settle() { ASSERT_TRUE(test::waitFor([&] { return !session.scanning(); })); }
    QModelIndex section(Section s) const { return page->model()->sectionIndex(s); }
    QString title(Section s) const { return section(s).data().toString(); }
    QString bar() const { return page->findChild<QLabel*>(QStringLiteral("willBeReplaced"))->text(); }
    QPushButton* button(const char* name) const { return page->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QModelIndex finding(Section s, int row) const { return page->model()->index(row, 0, section(s)); }

    QThreadPool pool;
    std::shared_ptr<FixedNames> names = std::make_shared<FixedNames>();
    test::FakeSessionHost host;
    SwapSession session;
    std::unique_ptr<ReviewStep> page;
};

TEST(ReviewTexts, TheFreeTextWarningCellCountsAndEstimates) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString tail = QStringLiteral("look through them before you share, and add anything missed below. Corvane swaps "
                                        "what it finds for stand-ins; it doesn’t anonymize a file.");
    const QString head = QStringLiteral("Names inside free text (notes, comments) can be missed. ");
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
    const QModelIndex ann = finding(Section::name, 0);
    EXPECT_EQ(ann.data().toString(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(ann.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Name Ann Lee, 1 cell, becomes ") + ann.data(ReviewModel::standInRole).toString());
    const int64_t total = session.scan()->count();
    EXPECT_EQ(bar(), QStringLiteral("%1 of %1 will be replaced").arg(total));
    EXPECT_TRUE(button("swap")->isEnabled());
    EXPECT_EQ(button("swap")->text(), QStringLiteral("Swap and Save…"));

    // A check box reads and writes the left-out set.
    ASSERT_TRUE(page->model()->setData(ann, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(session.excluded().contains(ann.data(ReviewModel::itemIDRole).toString().toStdU16String()));
    EXPECT_EQ(ann.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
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
    QTest::keyClick(page.get(), Qt::Key_Return);
    EXPECT_TRUE(host.files.saves.empty());
}

TEST_F(ReviewPage, ATermIsAddedByReturnInItsFieldAndNeverSwaps) {
    load("Name,Note\nAnn Lee,called Bubba about it\n");
    auto* term = page->findChild<QLineEdit*>(QStringLiteral("term"));
    auto* kind = page->findChild<QComboBox*>(QStringLiteral("termKind"));
    QTest::keyClicks(term, QStringLiteral("   "));
    EXPECT_FALSE(button("addTerm")->isEnabled());
    QTest::keyClick(term, Qt::Key_Return);
    EXPECT_TRUE(term->text().isEmpty());
    EXPECT_TRUE(session.options().extraTerms.empty());

    kind->setCurrentIndex(int(tavrel::ValueKind::name));
    QTest::keyClicks(term, QStringLiteral("Bubba"));
    EXPECT_TRUE(button("addTerm")->isEnabled());
    QTest::keyClick(term, Qt::Key_Return);
    EXPECT_TRUE(term->text().isEmpty());
    ASSERT_EQ(session.options().extraTerms.size(), 1u);
    EXPECT_EQ(session.options().extraTerms[0].text, u"Bubba");
    EXPECT_EQ(session.step(), SwapSession::Step::review);
    EXPECT_TRUE(host.files.saves.empty());
    settle();
    // The rebuilt row keeps the kind and an empty field.
    term = page->findChild<QLineEdit*>(QStringLiteral("term"));
    ASSERT_TRUE(term);
    EXPECT_TRUE(term->text().isEmpty());
    EXPECT_EQ(page->findChild<QComboBox*>(QStringLiteral("termKind"))->currentIndex(), int(tavrel::ValueKind::name));
    bool found = false;
    for (int row = 0; row < page->model()->rowCount(section(Section::name)); ++row)
        found |= finding(Section::name, row).data().toString() == QStringLiteral("Bubba");
    EXPECT_TRUE(found);
}

TEST_F(ReviewPage, SuggestionsAreAddedOrDismissedAndTheModelRowFollowsItsState) {
    names->lists.tagger = {cellsSuggestion(u"Bubba", {{0, 1, 1}}, {u"called Bubba about it"})};
    NameSuggestion column;
    column.id = u"column|1";
    column.text = u"Contact";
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
    ASSERT_TRUE(test::waitFor([&] { return session.suggestions().size() == 1; }));
    EXPECT_EQ(title(Section::suggestions), QStringLiteral("Possible names the rules missed (1)"));
    // Add: the row goes at once, and the name joins Names once the rescan lands.
    page->findChildren<QWidget*>(QStringLiteral("suggestion"))[0]->findChild<QPushButton*>(QStringLiteral("acceptSuggestion"))->click();
    ASSERT_TRUE(test::waitFor([&] { return session.suggestions().empty(); }));
    names->lists.tagger.clear();
    settle();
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
    ASSERT_EQ(page->model()->rowCount(suggestions), 2);
    EXPECT_TRUE(page->model()->index(1, 0, suggestions).data().toString().contains(
        QStringLiteral(" and, when you ask, the local model; both can be wrong, so check each one.")));
    auto* text = page->findChild<QLabel*>(QStringLiteral("modelText"));
    ASSERT_TRUE(text);
    const auto estimate = session.modelEstimate();
    EXPECT_EQ(text->text(), ReviewStep::estimateText(estimate.cells, estimate.seconds));
    EXPECT_EQ(button("askModel")->isEnabled(), estimate.cells > 0);

    // The row's widget is replaced at each state; the old one goes once the loop runs.
    auto modelRow = [&] { return page->list()->indexWidget(page->model()->index(0, 0, suggestions)); };
    session.setModelState(SwapSession::ModelState::asking(0, 12));
    EXPECT_EQ(modelRow()->findChild<QLabel*>(QStringLiteral("modelText"))->text(), QStringLiteral("Reading cell 0 of 12…"));
    EXPECT_TRUE(modelRow()->findChild<QPushButton*>(QStringLiteral("stopModel")));
    session.setModelState(SwapSession::ModelState::finished(12, 2, 30));
    EXPECT_EQ(modelRow()->findChild<QWidget*>(QStringLiteral("modelSummary"))->accessibleName(),
              ReviewStep::summaryText(12, 2, 30));
}

}  // namespace
}  // namespace corvane
