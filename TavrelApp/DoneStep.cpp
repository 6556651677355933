/*
 * Builds the page shown after a finished swap: a heading, a before and after preview, a warning
 * and the controls for copying the result. The page is laid out once, in the constructor, from the
 * session's outcome; the copy handlers read the outcome again when they run and do nothing without
 * it. Tables are copied through copyMarkdown and documents through copyText. Both pass their text
 * to writeClipboard and show the result line only when it reports success.
 */
#include "TavrelApp/DoneStep.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/SheetHeader.hpp"
#include "TavrelApp/StepStyle.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/TextJoin.hpp"
#include "TavrelApp/platform/Clipboard.hpp"

#include "TavrelKit/document/MarkdownTable.hpp"
#include "TavrelKit/text/Text.hpp"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }

QString copyKeysText() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C).toString(QKeySequence::NativeText); }

// Converts the rows to the UTF-16 strings MarkdownTable::make takes. Short rows stay short;
// nothing is padded.
std::vector<std::vector<std::u16string>> table(const QList<QStringList>& rows) {
    std::vector<std::vector<std::u16string>> out;
    out.reserve(std::size_t(rows.size()));
    for (const QStringList& row : rows) {
        std::vector<std::u16string> cells;
        cells.reserve(std::size_t(row.size()));
        for (const QString& cell : row) cells.push_back(cell.toStdU16String());
        out.push_back(std::move(cells));
    }
    return out;
}

// The data rows a Markdown table of `rows` holds: the rows with a cell that is not blank, the
// header row left out; the table's own rule, without building its text.
int64_t dataRows(const QList<QStringList>& rows, bool headerRow) {
    int64_t kept = 0;
    for (const QStringList& row : rows) {
        for (const QString& cell : row) {
            // A view of the cell's own UTF-16 data, which spares a copy for each cell of a large
            // sheet. It is valid only while the cell lives, here one turn of the loop.
            const std::u16string_view text(reinterpret_cast<const char16_t*>(cell.utf16()), std::size_t(cell.size()));
            if (!tavrel::text::trimmed(text).empty()) {
                ++kept;
                // One cell with text is enough; going on would count the row again.
                break;
            }
        }
    }
    // Four rows with text and a header give 3. When every row is blank the count stays 0 and
    // doesn't drop to -1.
    return headerRow && kept > 0 ? kept - 1 : kept;
}

// Rows may differ in length, so a missing row or cell reads as empty. In the preview a missing
// cell and an empty one therefore count as equal.
QString cellAt(const QList<QStringList>& rows, qsizetype row, qsizetype column) {
    if (row >= rows.size() || column >= rows[row].size()) return {};
    return rows[row][column];
}

// The document's non-empty paragraphs: each row holds one in its first cell.
QStringList paragraphsOf(const QList<QStringList>& rows) {
    QStringList out;
    // Only truly empty text is left out: a paragraph made of spaces stays, unlike in dataRows,
    // which trims first.
    for (const QStringList& row : rows)
        if (!row.isEmpty() && !row.first().isEmpty()) out.push_back(row.first());
    return out;
}

QIcon tintedIcon(const QString& symbol, const QWidget* widget) {
    return QIcon(stepSymbol(symbol, widget->palette().color(QPalette::ButtonText), 16, widget->devicePixelRatioF()));
}

// The row picker: two spin boxes over the data rows; Return copies, Escape closes.
class RowPicker final : public QFrame {
public:
    // Set by the owner after construction. The picker doesn't close itself after calling it;
    // DoneStep::copyRange does that.
    std::function<void()> onCopy;
    // As a Qt::Popup the frame is a window of its own that closes on a click outside it, while the
    // parent still owns it.
    explicit RowPicker(QWidget* parent) : QFrame(parent, Qt::Popup) {
        setObjectName(QStringLiteral("rowPicker"));
        setFrameShape(QFrame::StyledPanel);
        setFixedWidth(280);
    }

protected:
    // Receives the keys that the focused child leaves unhandled. Return needs this handling
    // because a plain frame, unlike a QDialog, doesn't press a default button.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (onCopy) onCopy();
            return;
        }
        QFrame::keyPressEvent(event);
    }
};

}  // namespace

// The outcome should be set before this runs: without one build returns at once and the page stays
// empty.
DoneStep::DoneStep(SessionHost& host, SwapSession& session, QWidget* parent)
    : QWidget(parent), host_(host), session_(session) {
    setObjectName(QStringLiteral("doneStep"));
    build();
    // The main copy of the page, whichever it is.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    // Limits the keys to the time when focus is on this page or a widget inside it, so other pages
    // can use the same combination.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        const auto& outcome = session_.outcome();
        if (!outcome) return;
        if (outcome->isDocument)
            copyText();
        else
            copyAll();
    });
}

DoneStep::~DoneStep() = default;

void DoneStep::build() {
    const auto& outcome = session_.outcome();
    if (!outcome) return;
    // Must come before buildCopySection, which takes the menu entries and the limits of the spin
    // boxes from totalRows_. For a document the count is not used.
    if (!outcome->isDocument) totalRows_ = dataRows(outcome->after, outcome->headerRow);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(16);

    // Header and subtitle.
    QLabel* title = nullptr;
    const QString titleText =
        outcome->isPDF ? PDFWording::copiedTextTitle(outcome->replaced)
                       : QStringLiteral("Saved “") + outcome->savedAs + QStringLiteral("” with ") +
                             QLocale().toString(qlonglong(outcome->replaced)) + QStringLiteral(" stand-ins");
    QWidget* header = makeSymbolText(QStringLiteral("checkmark.circle.fill"), titleText, &title, this);
    header->setObjectName(QStringLiteral("doneTitle"));
    setTextStyle(header, TextStyle::title2);
    // The title can contain a file name, and a name with angle brackets must not be read as
    // markup.
    title->setTextFormat(Qt::PlainText);
    page->addWidget(header);
    auto* subtitle = new QLabel(outcome->isPDF ? PDFWording::copiedTextExplanation()
                                               : translated("Your original file wasn’t changed. Keep this key: it’s the "
                                                            "only way to put the real values back, in this file or in "
                                                            "what comes back."),
                                this);
    subtitle->setObjectName(QStringLiteral("doneSubtitle"));
    subtitle->setWordWrap(true);
    paintInShade(subtitle, Shade::secondary);
    page->addWidget(subtitle);

    buildPreview(page);

    QWidget* warning = makeSymbolText(
        QStringLiteral("exclamationmark.triangle"),
        outcome->isDocument ? translated("Read the copy through before you share: names inside sentences can be missed.")
                            : translated("Look through free-text columns before you share: names inside notes can be "
                                         "missed."),
        nullptr, this);
    warning->setObjectName(QStringLiteral("doneWarning"));
    setTextStyle(warning, TextStyle::callout);
    paintInTone(warning, Tone::caution);
    page->addWidget(warning, 0, Qt::AlignLeft);

    buildCopySection(page);

    auto* buttons = new QHBoxLayout;
    auto* another = new QPushButton(translated("Swap Another File"), this);
    another->setObjectName(QStringLiteral("swapAnother"));
    connect(another, &QPushButton::clicked, this, [this] { session_.reset(); });
    buttons->addWidget(another);
    auto* restore = new QPushButton(translated("Restore a File"), this);
    restore->setObjectName(QStringLiteral("restoreFile"));
    connect(restore, &QPushButton::clicked, this, [this] { host_.setTab(AppTab::restore); });
    buttons->addWidget(restore);
    buttons->addStretch(1);
    page->addLayout(buttons);
    page->addStretch(1);
}

// Reads the outcome without a test, so it may only be called after build has made sure there is
// one.
void DoneStep::buildPreview(QVBoxLayout* page) {
    const SwapSession::Outcome& outcome = *session_.outcome();
    // At most 7 rows, and no more than the shorter side has: 5 rows before and 9 after show 5.
    const qsizetype shown = std::min<qsizetype>({7, outcome.before.size(), outcome.after.size()});
    qsizetype width = 0;
    // The widest row of the whole table sets the range to search, because the first row may be
    // shorter than later ones.
    for (const QStringList& row : outcome.before) width = std::max(width, row.size());
    std::vector<qsizetype> columns;  // changed within the shown rows, the first 4
    // A column is taken as soon as one shown row differs, and the search ends at the fourth. With
    // changes in columns 1, 5 and 6 the list is {1, 5, 6}, and the grids leave out the columns
    // between.
    for (qsizetype column = 0; column < width && columns.size() < 4; ++column)
        for (qsizetype row = 0; row < shown; ++row)
            if (cellAt(outcome.before, row, column) != cellAt(outcome.after, row, column)) {
                columns.push_back(column);
                break;
            }
    // Found once in the rows before the swap and used for both grids, so the same row is bold on
    // either side.
    const qsizetype header = headerRowIndex(outcome.before, outcome.headerRow);

    auto* preview = new QHBoxLayout;
    preview->setSpacing(20);
    // One lambda builds both sides, which keeps their rows, columns and cell sizes alike so that
    // they can be compared line by line.
    auto makeSide = [&](bool after) {
        auto* side = new QWidget(this);
        side->setObjectName(after ? QStringLiteral("afterSide") : QStringLiteral("beforeSide"));
        auto* stack = new QVBoxLayout(side);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto* title = new QLabel(after ? QStringLiteral("After") : QStringLiteral("Before"), side);
        setTextStyle(title, TextStyle::headline);
        stack->addWidget(title);
        auto* box = new RoundedBox(10, RoundedBox::Style::filled, side);
        box->setObjectName(after ? QStringLiteral("afterGrid") : QStringLiteral("beforeGrid"));
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(12, 12, 12, 12);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(6);
        const QList<QStringList>& rows = after ? outcome.after : outcome.before;
        // With a header row, cells get one line of 210, so four columns need up to 4 × 210 plus
        // three gaps of 14, or 882. Without one they get two lines of 420. headerRow decides, not
        // isDocument, so a table without a header takes the wide form too.
        const int cellWidth = outcome.headerRow ? 210 : 420;
        const int lines = outcome.headerRow ? 1 : 2;
        for (qsizetype row = 0; row < shown; ++row) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const QString text = cellAt(rows, row, columns[i]);
                auto* cell = new ClampedLabel(text, lines, cellWidth, box);
                setTextStyle(cell, TextStyle::callout, row == header);
                // The label's text differs from the given one only when it was shortened; the
                // tooltip then holds the full text.
                if (cell->text() != text) cell->setToolTip(text);
                bool accent = false;
                if (after) {
                    // With a header row, every cell below it is accented, changed or not, since
                    // the column was picked for its changes. Without one, only the cells that
                    // differ are. The before side is never accented.
                    accent = outcome.headerRow ? row != header : text != cellAt(outcome.before, row, columns[i]);
                }
                paintInShade(cell, accent ? Shade::accent : Shade::primary);
                grid->addWidget(cell, int(row), int(i), Qt::AlignLeft | Qt::AlignTop);
            }
        }
        stack->addWidget(box, 0, Qt::AlignLeft);
        return side;
    };
    preview->addWidget(makeSide(false), 0, Qt::AlignTop);
    auto* arrowHolder = new QVBoxLayout;
    // The top margin and the stretch below hold the arrow near the top, however tall the grids
    // become.
    arrowHolder->setContentsMargins(0, 40, 0, 0);
    auto* arrow = new SymbolLabel(QStringLiteral("arrow.right"), 22, this);
    paintInShade(arrow, Shade::tertiary);
    arrowHolder->addWidget(arrow);
    arrowHolder->addStretch(1);
    preview->addLayout(arrowHolder);
    preview->addWidget(makeSide(true), 0, Qt::AlignTop);
    preview->addStretch(1);
    page->addLayout(preview);
}

// Only the table branch sets markdown_, picker_, fromRow_ and toRow_; the code that uses them must
// allow for a document, where they aren't created. The result line is made for both.
void DoneStep::buildCopySection(QVBoxLayout* page) {
    const SwapSession::Outcome& outcome = *session_.outcome();
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QString hint;
    if (!outcome.isDocument) {
        markdown_ = new QToolButton(this);
        markdown_->setObjectName(QStringLiteral("copyMarkdown"));
        markdown_->setText(translated("Copy as Markdown"));
        markdown_->setIcon(tintedIcon(QStringLiteral("doc.on.clipboard"), this));
        markdown_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The button has two parts: a click on the main one copies all rows, the arrow opens the
        // menu with the smaller choices.
        markdown_->setPopupMode(QToolButton::MenuButtonPopup);
        markdown_->setToolTip(translated("Copy the sheet with stand-ins as a Markdown table, ready to paste into an AI "
                                         "chat (%1)")
                                  .arg(copyKeysText()));
        markdown_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(markdown_, &QToolButton::clicked, this, &DoneStep::copyAll);
        auto* menu = new QMenu(markdown_);
        menu->setObjectName(QStringLiteral("copyMenu"));
        menu->addAction(translated("Copy All %1 Rows").arg(QLocale().toString(qlonglong(totalRows_))), this,
                        &DoneStep::copyAll);
        // Offered only when it would copy less than everything: exactly 25 rows get no such entry,
        // 60 rows get this one, and 101 rows get the next one as well.
        if (totalRows_ > 25)
            menu->addAction(translated("Copy the First 25 Rows"), this, [this] { copyFirst(25); });
        if (totalRows_ > 100)
            menu->addAction(translated("Copy the First 100 Rows"), this, [this] { copyFirst(100); });
        menu->addAction(translated("Copy Some Rows…"), this, &DoneStep::chooseRows);
        markdown_->setMenu(menu);
        row->addWidget(markdown_);
        hint = translated("For an AI chat: paste the table, then paste the reply in Restore to put the real values back.");

        auto* picker = new RowPicker(this);
        // The spin boxes don't exist yet at this point; that is fine because their values are read
        // only when the callback runs.
        picker->onCopy = [this] { copyRange(fromRow_->value(), toRow_->value()); };
        picker_ = picker;
        auto* stack = new QVBoxLayout(picker_);
        stack->setContentsMargins(16, 16, 16, 16);
        stack->setSpacing(12);
        auto* title = new QLabel(translated("Copy rows"), picker_);
        setTextStyle(title, TextStyle::headline);
        stack->addWidget(title);
        // A spin box holds an int and needs a valid range, so no rows still give 1 and a count
        // beyond INT32_MAX is cut to it.
        const int top = int(std::clamp<int64_t>(std::max<int64_t>(totalRows_, 1), 1, INT32_MAX));
        // Goes over the addresses of the two members, so the body can both store the new box and
        // tell which of them it is making.
        for (QSpinBox** box : {&fromRow_, &toRow_}) {
            *box = new QSpinBox(picker_);
            (*box)->setRange(1, top);
            (*box)->setGroupSeparatorShown(true);
            (*box)->setPrefix(box == &fromRow_ ? translated("From row ") : translated("To row "));
            (*box)->setObjectName(box == &fromRow_ ? QStringLiteral("fromRow") : QStringLiteral("toRow"));
            stack->addWidget(*box);
        }
        auto* note = new QLabel(translated("Rows are counted after the header row, which is always copied."), picker_);
        note->setWordWrap(true);
        setTextStyle(note, TextStyle::caption);
        paintInShade(note, Shade::secondary);
        stack->addWidget(note);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(translated("Cancel"), picker_);
        connect(cancel, &QPushButton::clicked, picker_, &QWidget::close);
        buttons->addWidget(cancel);
        auto* copy = new QPushButton(translated("Copy"), picker_);
        copy->setObjectName(QStringLiteral("copyRange"));
        copy->setDefault(true);
        // Does the same as Return in the picker, so a change to one belongs in the other too.
        connect(copy, &QPushButton::clicked, this, [this] { copyRange(fromRow_->value(), toRow_->value()); });
        buttons->addWidget(copy);
        stack->addLayout(buttons);
    } else {
        // This local variable hides the method of the same name, so the connection below has to
        // name DoneStep::copyText in full.
        auto* copyText = new QPushButton(tintedIcon(QStringLiteral("doc.on.clipboard"), this), translated("Copy Text"), this);
        copyText->setObjectName(QStringLiteral("copyText"));
        copyText->setToolTip(translated("Copy the document’s text with stand-ins, ready to paste into an AI chat (%1)")
                                 .arg(copyKeysText()));
        copyText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(copyText, &QPushButton::clicked, this, &DoneStep::copyText);
        row->addWidget(copyText);
        hint = translated("For an AI chat: paste the text, then paste the reply in Restore to put the real values back.");
    }
    auto* hintLabel = new QLabel(hint, this);
    setTextStyle(hintLabel, TextStyle::callout);
    paintInShade(hintLabel, Shade::secondary);
    hintLabel->setWordWrap(true);
    row->addWidget(hintLabel, 1);
    section->addLayout(row);

    resultLine_ = new QWidget(this);
    resultLine_->setObjectName(QStringLiteral("copiedLine"));
    auto* result = new QHBoxLayout(resultLine_);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(10);
    // Leaves the label in resultText_, where showResult puts the sentence after each copy.
    QWidget* copied = makeSymbolText(QStringLiteral("checkmark.circle"), QString(), &resultText_, resultLine_);
    setTextStyle(copied, TextStyle::callout);
    paintInTone(copied, Tone::success);
    result->addWidget(copied);
    auto* reply = new QPushButton(translated("Restore the Reply…"), resultLine_);
    reply->setObjectName(QStringLiteral("restoreReply"));
    reply->setToolTip(translated("Paste the AI’s reply in Restore › Pasted text"));
    connect(reply, &QPushButton::clicked, this, [this] { host_.setTab(AppTab::restore); });
    result->addWidget(reply);
    result->addStretch(1);
    // Hidden until a copy succeeds; writeClipboard hides it again when a later one fails.
    resultLine_->hide();
    section->addWidget(resultLine_);
    page->addLayout(section);
}

// Every opening starts from the same choice, rows 1 to 20, or fewer in a shorter table: 8 rows
// preset 1 to 8. Earlier entries are not kept.
void DoneStep::chooseRows() {
    if (!picker_) return;
    fromRow_->setValue(1);
    toRow_->setValue(int(std::clamp<int64_t>(totalRows_, 1, 20)));
    // The size has to be settled before the position, which is worked out from the picker's
    // height.
    picker_->adjustSize();
    // Hangs above the control, like a popover with its arrow at the bottom.
    const QPoint at = markdown_->mapToGlobal(QPoint(0, 0)) - QPoint(0, picker_->sizeHint().height() + 4);
    picker_->move(at);
    picker_->show();
    fromRow_->setFocus();
}

// The three copy methods differ only in the kind and numbers they pass on. For all rows the two
// numbers are ignored, for the first rows only the count is read.
void DoneStep::copyAll() { copyMarkdown(int(tavrel::MarkdownTable::Rows::Kind::all), 0, 0); }
void DoneStep::copyFirst(int64_t count) { copyMarkdown(int(tavrel::MarkdownTable::Rows::Kind::first), count, 0); }
void DoneStep::copyRange(int64_t from, int64_t to) {
    // The two boxes don't limit each other, so the ends are put in order here: from 30 to 10
    // copies rows 10 to 30.
    copyMarkdown(int(tavrel::MarkdownTable::Rows::Kind::range), std::min(from, to), std::max(from, to));
    // Closes whether or not the copy worked; a failure is reported through the host, not in the
    // picker.
    if (picker_) picker_->close();
}

// Turns the plain int back into a Rows value; whatever is neither all nor first is taken as a
// range. Documents are turned away here, as they are copied as text.
void DoneStep::copyMarkdown(int kind, int64_t a, int64_t b) {
    const auto& outcome = session_.outcome();
    if (!outcome || outcome->isDocument) return;
    using Rows = tavrel::MarkdownTable::Rows;
    const Rows rows = kind == int(Rows::Kind::all)     ? Rows::all()
                      : kind == int(Rows::Kind::first) ? Rows::first(a)
                                                       : Rows::range(a, b);
    const tavrel::MarkdownTable::Result made = tavrel::MarkdownTable::make(table(outcome->after), outcome->headerRow, rows);
    if (!writeClipboard(QString::fromStdU16String(made.text))) return;
    // The number comes from the finished table, not from the request, so the sentence tells what
    // was really copied.
    showResult(translated("Copied %1 %2 with stand-ins as a Markdown table.")
                   .arg(QLocale().toString(qlonglong(made.rows)),
                        made.rows == 1 ? translated("row") : translated("rows")));
}

// The counterpart for documents: tables are turned away. Empty paragraphs are dropped before
// joining, so they are missing from the count in the message as well.
void DoneStep::copyText() {
    const auto& outcome = session_.outcome();
    if (!outcome || !outcome->isDocument) return;
    const QStringList paragraphs = paragraphsOf(outcome->after);
    if (!writeClipboard(joinParagraphs(paragraphs))) return;
    showResult(translated("Copied %1 %2 with stand-ins.")
                   .arg(QLocale().toString(qlonglong(paragraphs.size())),
                        paragraphs.size() == 1 ? translated("paragraph") : translated("paragraphs")));
}

// The one way to the clipboard for both kinds of copy. On false the user has already been told, so
// callers just return.
bool DoneStep::writeClipboard(const QString& text) {
    if (host_.clipboard().setText(text)) return true;
    // A clipboard that did not keep the text must not be reported as holding it.
    resultLine_->hide();
    host_.problem(translated("The text couldn’t be copied"), translated("The clipboard didn’t keep the text. Try again."));
    return false;
}

void DoneStep::showResult(const QString& text) {
    resultText_->setText(text);
    // The line is a bare container without text of its own, so the sentence is set as its
    // accessible name too.
    resultLine_->setAccessibleName(text);
    resultLine_->show();
}

}  // namespace corvane
