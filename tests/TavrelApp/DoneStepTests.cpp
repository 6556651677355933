/*
 * Builds finished swaps by hand, shows the done page over them and checks the preview grids, the
 * copy commands, the wording and the buttons. Each test makes an Outcome with sheet() or
 * document(); DonePage::show() puts it in the session, moves the session to the done step and only
 * then creates the page. The tests find child widgets by object name and read what they say, while
 * copied text, raised problems and tab changes land in the fake host. Expected strings such as
 * 1,234 depend on the US English locale that the fixture sets before each test.
 */
#include "support/SessionSupport.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/DoneStep.hpp"
#include "TavrelApp/StepStyle.hpp"
#include "TavrelApp/SwapSession.hpp"

#include "TavrelKit/document/MarkdownTable.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using Outcome = SwapSession::Outcome;

// A sheet of `rows` data rows under a header, `columns` wide; the cells listed in `changed`
// (data row from 1, column) differ after the swap.
Outcome sheet(int rows, int columns, const std::vector<std::pair<int, int>>& changed, bool blankAbove = false) {
    // Data row r sits at index r of both tables, or at r + 1 when blankAbove puts an empty row
    // first. Columns in `changed` count from 0 while the cell text counts from 1, so {3, 4} turns
    // r3c5 into S3-5.
    Outcome outcome;
    outcome.savedAs = QStringLiteral("c (stand-ins).csv");
    // Stays 1 however many cells `changed` lists; a test that needs another count sets it on the
    // result.
    outcome.replaced = 1;
    outcome.headerRow = true;
    if (blankAbove) {
        outcome.before.push_back(QStringList(columns, QString()));
        outcome.after.push_back(QStringList(columns, QString()));
    }
    QStringList header;
    for (int c = 0; c < columns; ++c) header << QStringLiteral("H%1").arg(c + 1);
    outcome.before.push_back(header);
    outcome.after.push_back(header);
    for (int r = 1; r <= rows; ++r) {
        QStringList row;
        for (int c = 0; c < columns; ++c) row << QStringLiteral("r%1c%2").arg(r).arg(c + 1);
        // The untouched row is stored first, because the loop below overwrites cells of the same
        // list before it goes into `after`. A column in `changed` must be below `columns`; a row
        // that doesn't exist just matches nothing.
        outcome.before.push_back(row);
        for (const auto& [cr, cc] : changed)
            if (cr == r) row[cc] = QStringLiteral("S%1-%2").arg(r).arg(cc + 1);
        outcome.after.push_back(row);
    }
    return outcome;
}

// A document is a table with one cell per paragraph, so the same before and after fields serve
// both kinds. headerRow is left at its default.
Outcome document(const QStringList& before, const QStringList& after, bool pdf = false) {
    Outcome outcome;
    outcome.savedAs = QStringLiteral("memo.docx");
    outcome.replaced = 1;
    outcome.isDocument = true;
    outcome.isPDF = pdf;
    for (const QString& p : before) outcome.before.push_back({p});
    for (const QString& p : after) outcome.after.push_back({p});
    return outcome;
}

// Owns one page at a time over a fake host and a real session. `page` is declared last so that it
// is destroyed before the host and session it was given; TearDown() also drops it before the
// locale goes back to C.
struct DonePage : ::testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override {
        page.reset();
        QLocale::setDefault(QLocale::c());
    }
    DoneStep& show(Outcome outcome) {
        // The old page goes before the session changes, so a test may call show() repeatedly and
        // no earlier page is alive to see the new outcome. The new page is built last, when the
        // outcome and the done step are both in place.
        page.reset();
        session.setOutcome(std::move(outcome));
        session.setStep(SwapSession::Step::done);
        page = std::make_unique<DoneStep>(host, session);
        page->resize(1000, 700);
        page->show();
        return *page;
    }
    QGridLayout* grid(const char* name) const {
        // The name must be that of a child widget whose layout is a QGridLayout; the lookup
        // doesn't check it. Columns are those shown, not the sheet's: with H3 and H5 on view, H5
        // is column 1.
        return static_cast<QGridLayout*>(page->findChild<QWidget*>(QString::fromLatin1(name))->layout());
    }
    QLabel* cell(const char* side, int row, int column) const {
        QLayoutItem* item = grid(side)->itemAtPosition(row, column);
        // Null when the position is empty or holds something other than a label.
        return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    }
    QString resultLine() const {
        auto* line = page->findChild<QWidget*>(QStringLiteral("copiedLine"));
        // isVisibleTo() asks whether the line would show when the page does, so the answer doesn't
        // depend on the page being on screen. A hidden line reads as empty text, which means that
        // no result is reported.
        return line->isVisibleTo(page.get()) ? line->accessibleName() : QString();
    }
    QStringList menuItems() const {
        QStringList out;
        for (QAction* action : page->findChild<QMenu*>(QStringLiteral("copyMenu"))->actions()) out << action->text();
        return out;
    }
    void triggerMenu(const QString& text) const {
        // The text must match whole, ellipsis included. With no match nothing is triggered, and
        // it's the checks that follow which fail.
        for (QAction* action : page->findChild<QMenu*>(QStringLiteral("copyMenu"))->actions())
            if (action->text() == text) action->trigger();
    }

    test::FakeSessionHost host;
    SwapSession session;
    std::unique_ptr<DoneStep> page;
};

TEST_F(DonePage, ThePreviewShowsTheFirstSevenRowsOfTheFirstFourChangedColumns) {
    // Seven rows are the header and data rows 1 to 6. Within them columns 2 and 4 change, so H3
    // and H5 are shown; the change at {9, 0} lies below the preview, so H1 stays out.
    show(sheet(10, 6, {{1, 2}, {3, 4}, {6, 2}, {9, 0}}));
    const QPalette palette = page->palette();
    for (const char* side : {"beforeGrid", "afterGrid"}) {
        EXPECT_EQ(grid(side)->rowCount(), 7) << side;
        EXPECT_EQ(grid(side)->columnCount(), 2) << side;
        EXPECT_EQ(cell(side, 0, 0)->text(), QStringLiteral("H3"));
        EXPECT_EQ(cell(side, 0, 1)->text(), QStringLiteral("H5"));
        EXPECT_TRUE(cell(side, 0, 0)->font().bold());
        EXPECT_FALSE(cell(side, 1, 0)->font().bold());
        EXPECT_EQ(cell(side, 0, 0)->palette().color(QPalette::WindowText), shadeColor(Shade::primary, palette));
    }
    // Grid column 0 is sheet column 2, so the change {1, 2} reads S1-3 against r1c3.
    EXPECT_EQ(cell("afterGrid", 1, 0)->text(), QStringLiteral("S1-3"));
    EXPECT_EQ(cell("beforeGrid", 1, 0)->text(), QStringLiteral("r1c3"));
    // With a header row, every After row below it is in the accent colour, changed or not.
    for (int row = 1; row < 7; ++row)
        EXPECT_EQ(cell("afterGrid", row, 1)->palette().color(QPalette::WindowText), shadeColor(Shade::accent, palette));
    EXPECT_EQ(cell("beforeGrid", 1, 0)->palette().color(QPalette::WindowText), shadeColor(Shade::primary, palette));

    // Nine changed columns show the first four; changes below row 7 show none.
    std::vector<std::pair<int, int>> nine;
    // Columns 0 to 8 change in the first data row, so the cut at four leaves H1 to H4.
    for (int c = 0; c < 9; ++c) nine.push_back({1, c});
    show(sheet(3, 10, nine));
    EXPECT_EQ(grid("afterGrid")->columnCount(), 4);
    EXPECT_EQ(cell("afterGrid", 0, 3)->text(), QStringLiteral("H4"));
    // Rows 8 and 11 lie past the seven rows looked at, so no column qualifies. The item count is
    // checked because a grid layout's row count doesn't tell whether it holds anything.
    show(sheet(12, 3, {{8, 1}, {11, 2}}));
    EXPECT_EQ(grid("afterGrid")->count(), 0);
    EXPECT_EQ(grid("beforeGrid")->count(), 0);
}

TEST_F(DonePage, TheBoldRowIsTheSheetsHeaderRowEvenBelowABlankRow) {
    // The blank row takes index 0, so the header is at index 1. Its After cell must keep the
    // primary colour: a page that took the first row for the header would make row 0 bold and fail
    // here.
    show(sheet(4, 2, {{1, 1}}, true));
    EXPECT_FALSE(cell("beforeGrid", 0, 0)->font().bold());
    EXPECT_TRUE(cell("beforeGrid", 1, 0)->font().bold());
    EXPECT_EQ(cell("afterGrid", 1, 0)->palette().color(QPalette::WindowText), shadeColor(Shade::primary, page->palette()));
}

TEST_F(DonePage, ADocumentAccentsOnlyItsChangedParagraph) {
    // With no header row the accent can't simply cover what lies below one; it has to mark the
    // paragraph that differs from its Before, here row 1.
    show(document({QStringLiteral("One."), QStringLiteral("Ann Lee wrote."), QStringLiteral("Three.")},
                  {QStringLiteral("One."), QStringLiteral("Maren Holt wrote."), QStringLiteral("Three.")}));
    EXPECT_EQ(grid("afterGrid")->rowCount(), 3);
    EXPECT_EQ(grid("afterGrid")->columnCount(), 1);
    const QPalette palette = page->palette();
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell("afterGrid", row, 0)->palette().color(QPalette::WindowText),
                  shadeColor(row == 1 ? Shade::accent : Shade::primary, palette))
            << row;
        EXPECT_FALSE(cell("afterGrid", row, 0)->font().bold());
    }
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("doneWarning"))->accessibleName(),
              QStringLiteral("Read the copy through before you share: names inside sentences can be missed."));
}

// The cases sit on both sides of the limits: the 25-row item appears at 26 rows but not at 25,
// where it would repeat Copy All, and the 100-row item is there at 101. The picker opens on 1 to
// 20, or on 1 to the last row when there are fewer, as with 7. Rows are data rows; the header
// isn't counted.
TEST_F(DonePage, TheMenuFollowsTheRowCountAndTheRowPickerCopiesARange) {
    struct Case {
        int rows;
        QStringList items;
        int pickerTop;
    };
    const Case cases[] = {
        {25, {QStringLiteral("Copy All 25 Rows"), QStringLiteral("Copy Some Rows…")}, 20},
        {26, {QStringLiteral("Copy All 26 Rows"), QStringLiteral("Copy the First 25 Rows"), QStringLiteral("Copy Some Rows…")}, 20},
        {101,
         {QStringLiteral("Copy All 101 Rows"), QStringLiteral("Copy the First 25 Rows"),
          QStringLiteral("Copy the First 100 Rows"), QStringLiteral("Copy Some Rows…")},
         20},
        {7, {QStringLiteral("Copy All 7 Rows"), QStringLiteral("Copy Some Rows…")}, 7},
        {1234, {QStringLiteral("Copy All 1,234 Rows"), QStringLiteral("Copy the First 25 Rows"),
                QStringLiteral("Copy the First 100 Rows"), QStringLiteral("Copy Some Rows…")}, 20},
    };
    for (const Case& c : cases) {
        show(sheet(c.rows, 2, {{1, 0}}));
        EXPECT_EQ(page->totalRows(), c.rows);
        EXPECT_EQ(menuItems(), c.items) << c.rows;
        triggerMenu(QStringLiteral("Copy Some Rows…"));
        auto* from = page->rowPicker()->findChild<QSpinBox*>(QStringLiteral("fromRow"));
        auto* to = page->rowPicker()->findChild<QSpinBox*>(QStringLiteral("toRow"));
        EXPECT_TRUE(page->rowPicker()->isVisible());
        EXPECT_EQ(from->value(), 1);
        EXPECT_EQ(to->value(), c.pickerTop);
        EXPECT_EQ(to->maximum(), c.rows);
        EXPECT_EQ(from->minimum(), 1);
        QTest::keyClick(page->rowPicker(), Qt::Key_Escape);
        EXPECT_FALSE(page->rowPicker()->isVisible());
    }

    const Outcome outcome = sheet(40, 3, {{1, 0}});
    show(outcome);
    triggerMenu(QStringLiteral("Copy Some Rows…"));
    // From ends up above To, and the picker must put the ends in order: rows 10 to 30, both
    // included, are 30 - 10 + 1 = 21 rows.
    page->rowPicker()->findChild<QSpinBox*>(QStringLiteral("fromRow"))->setValue(30);
    page->rowPicker()->findChild<QSpinBox*>(QStringLiteral("toRow"))->setValue(10);
    QTest::keyClick(page->rowPicker(), Qt::Key_Return);
    // The expected text comes from MarkdownTable itself, so this checks which rows the page asks
    // for and not how a table is written. The cells are converted because make() is given UTF-16
    // strings.
    std::vector<std::vector<std::u16string>> after;
    for (const QStringList& row : outcome.after) {
        after.emplace_back();
        for (const QString& cell : row) after.back().push_back(cell.toStdU16String());
    }
    EXPECT_EQ(host.board.content,
              QString::fromStdU16String(tavrel::MarkdownTable::make(after, true, tavrel::MarkdownTable::Rows::range(10, 30)).text));
    EXPECT_EQ(resultLine(), QStringLiteral("Copied 21 rows with stand-ins as a Markdown table."));
    EXPECT_FALSE(page->rowPicker()->isVisible());
    // Equal ends still make one row, and the wording turns to the singular.
    page->copyRange(5, 5);
    EXPECT_EQ(resultLine(), QStringLiteral("Copied 1 row with stand-ins as a Markdown table."));
    page->findChild<QPushButton*>(QStringLiteral("restoreReply"))->click();
    EXPECT_EQ(host.tab, AppTab::restore);
}

TEST_F(DonePage, TheRowCountIsTheTablesOwnAcrossBlankRows) {
    Outcome outcome = sheet(5, 2, {{1, 0}}, true);
    // After now holds a blank row, the header, r1, a row of spaces and a tab, a row with no cells,
    // r2 to r5 and the row with x. Neither the header nor a row without text counts, so these ten
    // entries give 5 + 1 = 6.
    outcome.after.insert(3, QStringList{QStringLiteral("  "), QStringLiteral("\t")});
    outcome.after.insert(4, QStringList{});
    outcome.after.push_back({QString(), QStringLiteral(" x ")});
    std::vector<std::vector<std::u16string>> after;
    for (const QStringList& row : outcome.after) {
        after.emplace_back();
        for (const QString& cell : row) after.back().push_back(cell.toStdU16String());
    }
    // The page is held to the table's own count, and the literal 6 below keeps the two from being
    // wrong together.
    const int64_t expected = tavrel::MarkdownTable::make(after, true, tavrel::MarkdownTable::Rows::all()).rows;
    show(outcome);
    EXPECT_EQ(page->totalRows(), expected);
    EXPECT_EQ(expected, 6);
}

TEST_F(DonePage, CtrlShiftCCopiesThePagesMainCopy) {
    const Outcome outcome = sheet(3, 2, {{2, 1}});
    show(outcome);
    page->activateWindow();
    // Shortcuts go to the active window, so the key press waits for activation; without it the
    // checks below would fail for a reason that has nothing to do with copying.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QTest::keySequence(page.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    EXPECT_EQ(host.board.content, QStringLiteral("| H1 | H2 |\n| --- | --- |\n| r1c1 | r1c2 |\n| r2c1 | S2-2 |\n| r3c1 | r3c2 |\n"));
    EXPECT_EQ(resultLine(), QStringLiteral("Copied 3 rows with stand-ins as a Markdown table."));

    // The empty paragraph is dropped from the copy: the rest are joined by one blank line, and
    // four entries count as 3.
    show(document({QStringLiteral("A"), QString(), QStringLiteral("Ann"), QStringLiteral("C")},
                  {QStringLiteral("A"), QString(), QStringLiteral("Maren"), QStringLiteral("C")}));
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QTest::keySequence(page.get(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    EXPECT_EQ(host.board.content, QStringLiteral("A\n\nMaren\n\nC"));
    EXPECT_EQ(resultLine(), QStringLiteral("Copied 3 paragraphs with stand-ins."));
    show(document({QStringLiteral("Ann")}, {QStringLiteral("Maren")}));
    page->copyText();
    EXPECT_EQ(resultLine(), QStringLiteral("Copied 1 paragraph with stand-ins."));
}

TEST_F(DonePage, HeadersCountWithTheLocaleAndAPDFSaysItsTextWasCopied) {
    show(sheet(2, 2, {{1, 0}}));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("doneTitle"))->accessibleName(),
              QStringLiteral("Saved “c (stand-ins).csv” with 1 stand-ins"));
    // Only the field changes, while the sheet still has one changed cell, so the title must take
    // its number from `replaced` and group it as 1,234.
    Outcome many = sheet(2, 2, {{1, 0}});
    many.replaced = 1234;
    show(many);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("doneTitle"))->accessibleName(),
              QStringLiteral("Saved “c (stand-ins).csv” with 1,234 stand-ins"));
    // The title leaves the file name out although savedAs is filled in; isPDF decides the wording.
    show(document({QStringLiteral("Ann")}, {QStringLiteral("Maren")}, true));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("doneTitle"))->accessibleName(),
              QStringLiteral("Copied the text with 1 stand-in"));
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("doneSubtitle"))->text().startsWith(QStringLiteral("The copied text is on the clipboard.")));
}

TEST_F(DonePage, AClipboardThatDropsTheTextRaisesTheProblemAndNoResult) {
    show(sheet(2, 2, {{1, 0}}));
    // The page has to notice the loss itself: copyAll() must leave the copied line hidden and hand
    // exactly one problem to the host. The size is asserted first because problems[0] needs an
    // entry.
    host.board.dropsWrites = true;
    page->copyAll();
    EXPECT_TRUE(resultLine().isEmpty());
    ASSERT_EQ(host.problems.size(), 1u);
    EXPECT_EQ(host.problems[0].title, QStringLiteral("The text couldn’t be copied"));
    EXPECT_EQ(host.problems[0].message, QStringLiteral("The clipboard didn’t keep the text. Try again."));
}

TEST_F(DonePage, TheButtonsLeadToAnotherSwapOrToRestore) {
    show(sheet(2, 2, {{1, 0}}));
    // Restore is clicked first because it must leave the outcome and the done step alone;
    // swapAnother then moves the session back to its start.
    page->findChild<QPushButton*>(QStringLiteral("restoreFile"))->click();
    EXPECT_EQ(host.tab, AppTab::restore);
    EXPECT_TRUE(session.outcome());
    EXPECT_EQ(session.step(), SwapSession::Step::done);
    page->findChild<QPushButton*>(QStringLiteral("swapAnother"))->click();
    EXPECT_EQ(session.step(), SwapSession::Step::start);
}

}  // namespace
}  // namespace corvane
