/*
 * Feeds small grids and scans to the spreadsheet preview and checks its row numbers, column
 * titles, widths, tints, kind menu and row limit. Content goes in through setContent() as a grid,
 * a sheet index, the header switch, a scan, the findings left out and the document switch;
 * setScan() later replaces just the scan and the left-out findings. Some tests ask the model
 * alone, while those about widths and colours show a real view and let events run before they read
 * it. A null scan is enough where no finding matters.
 */
#include "support/SessionSupport.hpp"

#include "TavrelApp/SheetHeader.hpp"
#include "TavrelApp/views/GridPreview.hpp"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using tavrel::ColumnID;
using tavrel::ColumnKind;
using tavrel::Grid;
using tavrel::GridCell;

// A cell with no text is never editable, whatever `editable` says. Rows keep their own lengths, so
// a ragged grid can be built.
Grid gridOf(const std::vector<std::vector<std::u16string>>& rows, bool editable = true) {
    Grid grid;
    for (const auto& row : rows) {
        auto& cells = grid.emplace_back();
        for (const auto& text : row) cells.push_back({text, editable && !text.empty()});
    }
    return grid;
}

// The locale is fixed at en_US, so findings don't follow the machine's settings.
std::shared_ptr<const tavrel::Scan> scanOf(const tavrel::Spreadsheet& file, const tavrel::ScanOptions& options = {}) {
    return std::make_shared<const tavrel::Scan>(tavrel::Scrubber::scan(file, test::makeKey(), options, "en_US"));
}

QString headerText(const GridPreviewModel& model, int c) {
    return model.headerData(c, Qt::Horizontal).toString();
}
// Takes a model row, counted from 0 without the header row; the text is the row's number in the
// sheet, counted from 1.
QString rowNumber(const GridPreviewModel& model, int r) { return model.headerData(r, Qt::Vertical).toString(); }

TEST(GridPreview, NumbersRowsAndLabelsColumnsAsTheSheetDoes) {
    GridPreviewModel model;
    // Header on, an empty first row: it is a data row numbered 1, the header comes from row 2.
    model.setContent(gridOf({{u"", u""}, {u"Name", u""}, {u"Ann Lee", u"x"}}), 0, true, nullptr, {}, false);
    // Three sheet rows less the header at index 1 leave indexes 0 and 2, shown as 1 and 3. The gap
    // at 2 is the header's own number.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowNumber(model, 0), "1");
    EXPECT_EQ(rowNumber(model, 1), "3");
    EXPECT_EQ(headerText(model, 0), "Name");
    EXPECT_EQ(headerText(model, 1), "B");  // an empty header cell falls back to its letters

    // Header off: every row, numbered from 1, every column by its letters.
    std::vector<std::u16string> wide(27, u"v");
    // 27 columns reach one past the alphabet: index 25 is Z, and index 26 starts the two-letter
    // names.
    model.setContent(gridOf({wide, wide}), 0, false, nullptr, {}, false);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowNumber(model, 0), "1");
    EXPECT_EQ(headerText(model, 0), "A");
    EXPECT_EQ(headerText(model, 25), "Z");
    EXPECT_EQ(headerText(model, 26), "AA");

    // A document: one column named "Paragraphs", no header row.
    model.setContent(gridOf({{u"First paragraph."}, {u"Second."}}), 0, true, nullptr, {}, true);
    // The header switch is on here as well, yet both paragraphs stay rows: the document switch
    // wins.
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(headerText(model, 0), "Paragraphs");
}

TEST(GridPreview, TakesTheHeaderFromTheRowTheScanTakes) {
    const struct {
        const char* csv;
        int header;
    } cases[] = {
        {",\n\" \",Email\nAnn Lee,ann@example.com\n", 1},   // a spaces-only cell counts as text
        {",,\n,,\nName,Email,Phone\nAnn Lee,ann@example.com,(555) 010-1234\n", 2},
        {"Name,Email\nAnn Lee,ann@example.com\n", 0},
    };
    // The preview's header search and the scan each look for the header on their own, and both
    // must land on the same row, or titles would not belong to the scanned columns. With the
    // switch off the search answers -1, for no header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csv);
        const auto file = test::openDocument(c.csv, u"people.csv");
        const Grid grid = file->grid(0);
        EXPECT_EQ(headerRowIndex(grid, true), c.header);
        EXPECT_EQ(headerRowIndex(grid, false), -1);
        const auto scan = scanOf(*file);
        GridPreviewModel model;
        model.setContent(grid, 0, true, scan, {}, false);
        for (int col = 0; col < model.columnCount(); ++col) {
            const auto header = scan->headers.at(ColumnID{0, col});
            // A column whose header is empty in the scan is passed over, since the preview titles
            // it with letters instead.
            if (!header.empty()) {
                EXPECT_EQ(headerText(model, col), QString::fromStdU16String(header));
            }
        }
    }
}

// The expected widths fit one rule: take 56 off the width, divide by the number of columns and
// keep the result between 150 and 260. For 640 that gives 584 / 3 = 194, while 584 / 2 = 292 is
// cut to 260 and 584 / 10 = 58 is raised to 150. No columns gives 260. A document's column has the
// lower limit but not the upper: 584 stands, and 120 - 56 = 64 becomes 150.
TEST(GridPreview, SizesColumnsFromItsWidth) {
    EXPECT_EQ(GridPreview::columnWidthFor(640, 2, false), 260);
    EXPECT_EQ(GridPreview::columnWidthFor(640, 10, false), 150);
    EXPECT_EQ(GridPreview::columnWidthFor(640, 3, false), 194);
    EXPECT_EQ(GridPreview::columnWidthFor(640, 0, false), 260);
    EXPECT_EQ(GridPreview::columnWidthFor(640, 1, true), 584);
    EXPECT_EQ(GridPreview::columnWidthFor(120, 1, true), 150);

    GridPreview view;
    EXPECT_EQ(view.columnWidth(), 190);  // before it knows its width
    std::vector<std::u16string> ten(10, u"value");
    view.setContent(gridOf({ten, ten, ten}), 0, true, nullptr, {}, false);
    view.resize(640, 400);
    view.show();
    // The widths follow the view's real size, so the resize must be handled before they're read.
    // Ten columns of 150 need 1500 pixels in a view of 640, hence the scroll bar.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.columnWidth(), 150);
    EXPECT_EQ(view.table()->columnWidth(9), 150);
    EXPECT_GT(view.table()->horizontalScrollBar()->maximum(), 0);  // scrolls sideways

    // New content in a view already on screen must set the widths at once, as no events are run
    // before the check.
    view.setContent(gridOf({{u"a", u"b"}, {u"c", u"d"}}), 0, true, nullptr, {}, false);
    EXPECT_EQ(view.table()->columnWidth(1), 260);
}

// The colour at the middle of a cell's lower edge, inside its padding: its background only.
QColor cellBackground(GridPreview& view, int row, int column) {
    QTableView* table = view.table();
    // visualRect() is in viewport coordinates and the grab takes the viewport alone, so the two
    // line up with no offset for the headers. `row` is a model row, and the cell has to be in
    // view.
    const QRect rect = table->visualRect(view.model()->index(row, column));
    const QImage image = table->viewport()->grab().toImage();
    return image.pixelColor(rect.center().x(), rect.bottom() - 2);
}

TEST(GridPreview, TintsCellsWithFindingsWhateverTheSwitchSays) {
    const auto file = test::openDocument("Name,Amount\nAnn Lee,12\nBob Moreno,13\n", u"people.csv");
    const auto scan = scanOf(*file);
    GridPreview view;
    view.resize(700, 400);
    view.setContent(file->grid(0), 0, true, scan, {}, false);
    view.show();
    QCoreApplication::processEvents();
    GridPreviewModel& model = *view.model();
    ASSERT_EQ(model.rowCount(), 2);
    // Model row 0 is sheet row 2, the first below the header, which is why the accessible text
    // says row 2. PreviewRole holds a value for the name, which has a finding, and none for the
    // amount.
    EXPECT_TRUE(model.index(0, 0).data(GridPreviewModel::PreviewRole).isValid());
    EXPECT_FALSE(model.index(0, 1).data(GridPreviewModel::PreviewRole).isValid());
    const QString standIn = model.index(0, 0).data(GridPreviewModel::PreviewRole).toString();
    EXPECT_EQ(model.index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Name, row 2: Ann Lee, becomes %1").arg(standIn));
    EXPECT_EQ(model.index(0, 1).data(Qt::AccessibleTextRole).toString(), "Amount, row 2: 12");

    // Both samples come from the same row, so a difference between rows can't pass for the tint.
    const QColor plain = cellBackground(view, 0, 1);
    const QColor tinted = cellBackground(view, 0, 0);
    EXPECT_NE(plain, tinted);
    const QImage on = view.table()->viewport()->grab().toImage();
    // The sampled background must stay the same while the image as a whole changes, so the switch
    // affects what is written in the cell and not its tint.
    view.setShowStandIns(false);
    EXPECT_EQ(cellBackground(view, 0, 0), tinted);  // still tinted
    EXPECT_NE(view.table()->viewport()->grab().toImage(), on);  // but drawn differently

    // Every finding left out: no tint, no preview.
    tavrel::ItemIDSet all;
    for (const auto& item : scan->items) all.insert(item.id);
    // The scan is the same and still lists its findings; their ids in the left-out set are what
    // must bring the cell back to the plain colour.
    view.setScan(scan, all);
    EXPECT_FALSE(model.index(0, 0).data(GridPreviewModel::PreviewRole).isValid());
    EXPECT_EQ(cellBackground(view, 0, 0), plain);
}

TEST(GridPreview, DrawsShortRowsEmpty) {
    GridPreviewModel model;
    model.setContent(gridOf({{u"a", u"b", u"c"}, {u"d"}}), 0, false, nullptr, {}, false);
    // The longest row sets the column count, so the second row lacks two cells. Asking for one
    // must give empty text and no editing instead of reading past the row's end.
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.index(1, 2).data().toString(), "");
    EXPECT_FALSE(model.index(1, 2).data(GridPreviewModel::EditableRole).toBool());
}

TEST(GridPreview, LeaveAsIsAsksOnceAndShowsOnlyWhenTheScanLands) {
    const auto file = test::openDocument("Name,Email\nAnn Lee,ann@example.com\n", u"people.csv");
    GridPreview view;
    view.setContent(file->grid(0), 0, true, scanOf(*file), {}, false);
    std::vector<std::pair<ColumnID, ColumnKind>> asked;
    // The handler records the request and starts no rescan, which lets the test tell the asking
    // from the change that a new scan brings.
    view.setKindHandler([&](ColumnID id, ColumnKind kind) { asked.push_back({id, kind}); });
    const auto kindOf = [&](int c) {
        return ColumnKind(view.model()->headerData(c, Qt::Horizontal, GridPreviewModel::KindRole).toInt());
    };
    const ColumnKind before = kindOf(1);
    // If the column were skip already, the later change to skip would prove nothing.
    ASSERT_NE(before, ColumnKind::skip);

    std::unique_ptr<QMenu> menu = view.header()->menuFor(1);
    EXPECT_EQ(menu->accessibleName(), QStringLiteral("Column Email holds Emails"));
    QAction* leave = nullptr;
    int kinds = 0;
    for (QAction* action : menu->actions()) {
        // Separators are actions too and would spoil the count of kinds. The others carry their
        // ColumnKind as data, and a checked one must be the current kind.
        if (action->isSeparator()) continue;
        ++kinds;
        if (action->text() == "Leave as is") leave = action;
        if (action->isChecked()) {
            EXPECT_EQ(ColumnKind(action->data().toInt()), before);
        }
    }
    EXPECT_EQ(kinds, 8);
    ASSERT_NE(leave, nullptr);
    leave->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, (ColumnID{0, 1}));
    EXPECT_EQ(asked[0].second, ColumnKind::skip);
    EXPECT_EQ(kindOf(1), before);  // until the rescan lands

    // Plays the part of the rescan: the choice travels as a scan option keyed by sheet and column,
    // and the header shows it once the new scan is set.
    tavrel::ScanOptions options;
    options.columnKinds[ColumnID{0, 1}] = ColumnKind::skip;
    view.setScan(scanOf(*file, options), {});
    EXPECT_EQ(kindOf(1), ColumnKind::skip);
}

TEST(GridPreview, ShowsThreeHundredRowsAndSaysWhenThereAreMore) {
    // 301 is the first count over the limit and 300 the last within it, so the note shows for one
    // and not for the other. Its text is the same in both cases, hidden or not.
    for (int rows : {301, 300}) {
        SCOPED_TRACE(rows);
        std::vector<std::vector<std::u16string>> texts(std::size_t(rows), {u"x"});
        GridPreview view;
        view.setContent(gridOf(texts), 0, false, nullptr, {}, false);
        EXPECT_EQ(view.model()->rowCount(), 300);
        EXPECT_EQ(view.note()->isVisibleTo(&view), rows == 301);
        EXPECT_EQ(view.note()->text(), "Showing the first 300 rows. Every row is scanned and swapped.");
    }
}

}  // namespace
}  // namespace corvane
