/*
 * Shows the findings of a scan for the user to check before the swap: a tree over a ReviewModel,
 * with a bar below that holds the count and the swap button. The session owns the state; clicks
 * call into it, and its signals come back to refresh the page. A change of scan, file, suggestions
 * or model availability rebuilds the whole list, while model progress replaces one row and a
 * changed exclusion touches only the bar. Rows with buttons or fields are widgets laid over the
 * tree, and a model reset discards them, so installRowWidgets() must follow each
 * ReviewModel::rebuild().
 */
#include "TavrelApp/ReviewStep.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/ReviewModel.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/StepStyle.hpp"
#include "TavrelApp/SwapSession.hpp"

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }

// Uses the separators of the default locale, so 1234 reads "1,234" in an English one.
QString grouped(int64_t n) { return QLocale().toString(qlonglong(n)); }

QString sourceTitle(NameSuggestion::Source source) {
    return source == NameSuggestion::Source::model ? translated("Local model") : translated("Corvane’s name finder");
}

// Enter on the number pad carries KeypadModifier, so that one is masked out. With Shift, Ctrl or
// Alt held the key does not count as Return.
bool isReturn(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Makes the base of a row widget and hands its layout back through the out parameter. The widget
// doesn't fill its background, so the tree's alternating colours and what the delegate draws in
// the row stay visible behind it.
QWidget* transparentRow(QWidget* parent, QHBoxLayout** layout, int spacing = 10) {
    auto* row = new QWidget(parent);
    row->setAutoFillBackground(false);
    *layout = new QHBoxLayout(row);
    (*layout)->setContentsMargins(8, 2, 8, 2);
    (*layout)->setSpacing(spacing);
    return row;
}

// A tree whose wrapped rows follow its width, and whose long check-state changes cost only the
// rows in sight.
class ReviewTree final : public QTreeView {
public:
    using QTreeView::QTreeView;

    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override {
        // The tree finds the place of every row of a span by adding up the heights of the rows
        // above it, so a span of 20,000 rows takes it seconds. A check state changes no height:
        // only the part of the span in sight needs drawing again.
        const QModelIndex parent = topLeft.parent();
        // The short path needs a change of the check state and nothing else, since other roles
        // could alter a row's height. It also needs a span within one parent whose last row lies
        // at least 1000 after its first; rows 0 to 999 still go the ordinary way.
        if (roles != QList<int>{Qt::CheckStateRole} || bottomRight.parent() != parent ||
            bottomRight.row() - topLeft.row() < 2 * visibleRowLimit) {
            QTreeView::dataChanged(topLeft, bottomRight, roles);
            return;
        }
        // first and last narrow the span to its rows in sight. With a change of rows 0 to 19,999
        // and rows 40 to 70 on screen, the base class is told of 40 to 70 only.
        int first = -1, last = -1;
        const int bottom = viewport()->height();
        int seen = 0;
        // Walks down from the topmost row in the viewport, so the cost follows the window's height
        // and not the length of the span.
        for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid() && seen < visibleRowLimit;
             index = indexBelow(index), ++seen) {
            if (visualRect(index).top() >= bottom) break;
            // Section titles and rows of other sections can be in sight too; they are passed over
            // without ending the walk.
            if (index.parent() != parent || index.row() < topLeft.row() || index.row() > bottomRight.row()) continue;
            if (first < 0) first = index.row();
            last = index.row();
        }
        // first stays -1 when the whole span is scrolled out of sight, and then nothing needs
        // drawing.
        if (first >= 0)
            QTreeView::dataChanged(model()->index(first, topLeft.column(), parent),
                                   model()->index(last, bottomRight.column(), parent), roles);
#if QT_CONFIG(accessibility)
        // The base class was told of the rows in sight at most, so assistive tools get the full
        // span from here.
        if (QAccessible::isActive()) {
            QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
            event.setFirstRow(topLeft.row());
            event.setFirstColumn(topLeft.column());
            event.setLastRow(bottomRight.row());
            event.setLastColumn(bottomRight.column());
            QAccessible::updateAccessibility(&event);
        }
#endif
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTreeView::resizeEvent(event);
        // The delegate wraps text to the width of the view, so a new width can change row heights.
        // The layout is put off to the event loop, which lets a run of resize events share one
        // pass.
        scheduleDelayedItemsLayout();
    }

private:
    // More rows than any window shows at once.
    static constexpr int visibleRowLimit = 500;
};

}  // namespace

ReviewStep::ReviewStep(SessionHost& host, SwapSession& session, QWidget* parent)
    : QWidget(parent), host_(host), session_(session) {
    setObjectName(QStringLiteral("reviewStep"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    list_ = new ReviewTree(this);
    list_->setObjectName(QStringLiteral("reviewList"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // The user can't fold or unfold sections; installRowWidgets() opens them after each reset.
    list_->setItemsExpandable(false);
    list_->setIndentation(0);
    list_->setUniformRowHeights(false);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Per item: the scroll range then needs no height of rows out of sight.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    model_ = new ReviewModel(session_, this);
    list_->setModel(model_);
    list_->setItemDelegate(new ReviewDelegate(list_));
    page->addWidget(list_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    page->addWidget(divider);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(12);
    auto* back = new QPushButton(translated("Back"), this);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QPushButton::clicked, this, [this] { session_.setStep(SwapSession::Step::columns); });
    bar->addWidget(back);
    bar->addStretch(1);
    replaced_ = new QLabel(this);
    replaced_->setObjectName(QStringLiteral("willBeReplaced"));
    setTextStyle(replaced_, TextStyle::callout);
    paintInShade(replaced_, Shade::secondary);
    bar->addWidget(replaced_);
    swap_ = new QPushButton(this);
    swap_->setObjectName(QStringLiteral("swap"));
    connect(swap_, &QPushButton::clicked, this, &ReviewStep::swap);
    bar->addWidget(swap_);
    page->addLayout(bar);

    connect(&session_, &SwapSession::scanChanged, this, &ReviewStep::rebuildList);
    connect(&session_, &SwapSession::fileChanged, this, &ReviewStep::rebuildList);
    connect(&session_, &SwapSession::suggestionsChanged, this, &ReviewStep::rebuildList);
    connect(&session_, &SwapSession::modelAvailableChanged, this, &ReviewStep::rebuildList);
    // Progress of the local model arrives here and replaces its one row. A full rebuild for each
    // step would discard every row widget, including the term field being typed in.
    connect(&session_, &SwapSession::modelStateChanged, this, &ReviewStep::showModelRow);
    // Both the swap button and the "Ask the Local Model" button are disabled during a scan, so
    // both places are refreshed when it starts or ends.
    connect(&session_, &SwapSession::scanningChanged, this, [this] {
        updateBar();
        showModelRow();
    });
    connect(&session_, &SwapSession::excludedChanged, this, &ReviewStep::updateBar);
    installRowWidgets();
    updateBar();
}

ReviewStep::~ReviewStep() = default;

// Names up to three cells of a suggestion and counts the rest: five cells give three labels and "
// and 2 more". A suggestion for a whole column has no cell list and gives an empty text.
QString ReviewStep::cellList(const NameSuggestion& suggestion, const std::vector<std::u16string>& sheetNames) {
    const auto* cells = std::get_if<std::vector<tavrel::CellRef>>(&suggestion.target);
    if (!cells) return {};
    QStringList labels;
    for (std::size_t i = 0; i < cells->size() && i < 3; ++i) {
        const tavrel::CellRef& cell = (*cells)[i];
        QString label;
        // The sheet name is put in front only when the file has several sheets. A sheet number
        // outside the list drops the prefix and keeps the cell label.
        if (sheetNames.size() > 1 && cell.sheet >= 0 && std::size_t(cell.sheet) < sheetNames.size())
            label = QString::fromStdU16String(sheetNames[std::size_t(cell.sheet)]) + QLatin1Char('!');
        // Rows count from zero in the cell reference and from one in the label, so row 4 reads as
        // 5.
        label += QString::fromStdU16String(tavrel::CellRef::columnName(cell.column)) + QString::number(cell.row + 1);
        labels << label;
    }
    QString text = labels.join(QStringLiteral(", "));
    if (cells->size() > 3) text += translated(" and %1 more").arg(cells->size() - 3);
    return text;
}

QString ReviewStep::estimateText(int64_t cells, int64_t seconds) {
    if (cells <= 0) return translated("Nothing left for the local model to read in this file.");
    return translated("The local model can read %1 %2 for names the rules missed, on this computer (about %3 s).")
        .arg(grouped(cells), cells == 1 ? translated("cell") : translated("cells"), grouped(seconds));
}

// The two optional parts appear only for counts of one or more. With 120 asked, 2 failed and 30
// skipped it reads "The local model read 120 cells (2 it couldn’t); 30 more weren’t read", then
// the closing sentence.
QString ReviewStep::summaryText(int64_t asked, int64_t failed, int64_t skipped) {
    QString text = translated("The local model read %1 %2").arg(grouped(asked), asked == 1 ? translated("cell") : translated("cells"));
    if (failed >= 1) text += translated(" (%1 it couldn’t)").arg(grouped(failed));
    if (skipped >= 1) text += translated("; %1 more weren’t read").arg(grouped(skipped));
    return text + translated(". Anything it found is listed above.");
}

void ReviewStep::rebuildList() {
    // A new scan replaces every row; the reader stays where they were.
    const int scroll = list_->verticalScrollBar()->value();
    // Read before the rebuild, because the reset takes the term field away and installRowWidgets()
    // makes another.
    const bool termFocused = term_ && term_->hasFocus();
    model_->rebuild();
    installRowWidgets();
    list_->verticalScrollBar()->setValue(scroll);
    // term_ now points to the new field, or is null if the "missed" section is no longer shown.
    if (termFocused && term_) term_->setFocus();
    updateBar();
}

// Puts fresh widgets on the rows that need them. It relies on the model matching the session, so
// it runs once at construction and then after each rebuild.
void ReviewStep::installRowWidgets() {
    // A model reset leaves the tree collapsed, and the user has no way to open it.
    list_->expandAll();
    // The old widgets go away with the reset, so these pointers are cleared first. They stay null
    // when their row isn't made this time, which is why other methods test them.
    term_ = nullptr;
    kind_ = nullptr;
    add_ = nullptr;
    askModel_ = nullptr;
    using Section = ReviewModel::Section;
    // The position in this array is also used as an index into tavrel::allValueKinds by
    // includeAll() and leaveAll(), so the two must keep the same order.
    const Section kinds[] = {Section::name, Section::email, Section::phone, Section::address};
    for (int k = 0; k < 4; ++k) {
        const QModelIndex header = model_->sectionIndex(kinds[k]);
        if (header.isValid()) list_->setIndexWidget(header, makeKindHeader(k));
    }
    const QModelIndex suggestions = model_->sectionIndex(Section::suggestions);
    if (suggestions.isValid()) {
        // Row i of the section stands for suggestion i of the session. The local model's row, if
        // there is one, follows directly after the last suggestion.
        const auto& list = session_.suggestions();
        for (std::size_t i = 0; i < list.size(); ++i)
            list_->setIndexWidget(model_->index(int(i), 0, suggestions), makeSuggestionRow(list[i]));
        showModelRow();
    }
    const QModelIndex missed = model_->sectionIndex(Section::missed);
    if (missed.isValid()) list_->setIndexWidget(model_->index(0, 0, missed), makeTermRow());
}

QWidget* ReviewStep::makeKindHeader(int kind) {
    QHBoxLayout* layout = nullptr;
    QWidget* row = transparentRow(list_->viewport(), &layout, 6);
    // The stretch pushes the buttons to the right and leaves the left side clear for the section
    // title, which the delegate draws.
    layout->addStretch(1);
    for (bool include : {true, false}) {
        auto* button = new QPushButton(include ? translated("Include All") : translated("Leave All"), row);
        button->setFlat(true);
        setTextStyle(button, TextStyle::callout);
        button->setObjectName(include ? QStringLiteral("includeAll") : QStringLiteral("leaveAll"));
        // Captures the kind and not the ids, so a click acts on the findings listed at that
        // moment.
        connect(button, &QPushButton::clicked, this, [this, kind, include] {
            if (include)
                includeAll(kind);
            else
                leaveAll(kind);
        });
        layout->addWidget(button);
    }
    return row;
}

void ReviewStep::includeAll(int kind) {
    // The views are fetched for this one call, as they hold only until the model's next rebuild.
    session_.include(model_->idViewsOf(tavrel::allValueKinds[std::size_t(kind)]));
}

void ReviewStep::leaveAll(int kind) {
    session_.exclude(model_->idViewsOf(tavrel::allValueKinds[std::size_t(kind)]));
}

// Builds the row for one suggestion in one of two forms. A column shows its name and all its
// samples; a name shows its cells and the first sample.
QWidget* ReviewStep::makeSuggestionRow(const NameSuggestion& suggestion) {
    QHBoxLayout* layout = nullptr;
    QWidget* row = transparentRow(list_->viewport(), &layout);
    row->setObjectName(QStringLiteral("suggestion"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = QString::fromStdU16String(suggestion.text);
    const bool column = std::holds_alternative<tavrel::ColumnID>(suggestion.target);
    QString title, detail;
    if (column) {
        title = translated("Treat the column “%1” as names").arg(name);
        QStringList samples;
        for (const auto& sample : suggestion.samples) samples << QString::fromStdU16String(sample);
        detail = samples.join(QStringLiteral(" · "));
    } else {
        title = QStringLiteral("“") + name + QStringLiteral("”");
        // With no file open the list of sheet names is empty, and cellList() then leaves out the
        // sheet prefix.
        const auto& file = session_.file();
        detail = cellList(suggestion, file ? file->sheetNames() : std::vector<std::u16string>{}) + QStringLiteral(": ") +
                 (suggestion.samples.empty() ? QString() : QString::fromStdU16String(suggestion.samples.front()));
    }
    auto* titleLabel = new QLabel(title, row);
    // The text comes from the user's file, so it is shown literally; a value such as "<b>" would
    // otherwise be taken as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setObjectName(QStringLiteral("suggestionTitle"));
    texts->addWidget(titleLabel);
    auto* detailLabel = new QLabel(row);
    detailLabel->setObjectName(QStringLiteral("suggestionDetail"));
    detailLabel->setTextFormat(Qt::PlainText);
    setTextStyle(detailLabel, TextStyle::caption);
    paintInShade(detailLabel, Shade::secondary);
    // Shortened only after the caption style is set, because the font metrics must be those of the
    // font that is drawn. The tooltip keeps the whole text.
    detailLabel->setText(detailLabel->fontMetrics().elidedText(detail, Qt::ElideRight, 520));
    detailLabel->setToolTip(detail);
    texts->addWidget(detailLabel);
    layout->addLayout(texts);
    layout->addStretch(1);
    layout->addWidget(makeCapsule(sourceTitle(suggestion.source), row));
    auto* add = new QPushButton(translated("Add"), row);
    add->setObjectName(QStringLiteral("acceptSuggestion"));
    add->setToolTip(column ? translated("Treat every cell in this column as a full name")
                           : translated("Replace this name in these cells only"));
    auto* dismiss = new QPushButton(translated("Not a Name"), row);
    dismiss->setObjectName(QStringLiteral("dismissSuggestion"));
    layout->addWidget(add);
    layout->addWidget(dismiss);
    // The row goes away with the suggestion, so the session is called once its click is over.
    connect(add, &QPushButton::clicked, this, [this, suggestion] {
        QTimer::singleShot(0, this, [this, suggestion] {
            if (const tavrel::ProjectKey* key = host_.openKey()) session_.accept(suggestion, *key);
        });
    });
    connect(dismiss, &QPushButton::clicked, this,
            [this, suggestion] { QTimer::singleShot(0, this, [this, suggestion] { session_.dismiss(suggestion); }); });
    const int64_t cells = suggestion.cellCount();
    // A cell count below one is read as a column suggestion here, so the spoken name then gives no
    // count.
    row->setAccessibleName(
        (cells < 1 ? translated("Possible column of names, ") + name
                   : translated("Possible name ") + name + translated(", in ") + QString::number(cells) +
                         QLatin1Char(' ') + (cells == 1 ? translated("cell") : translated("cells"))) +
        translated(", from ") + sourceTitle(suggestion.source));
    return row;
}

// Builds the local model's row for its current state: an offer to ask, a progress bar with Stop,
// or a summary. The row isn't updated in place; showModelRow() makes a new one for each change.
QWidget* ReviewStep::makeModelRow() {
    QHBoxLayout* layout = nullptr;
    QWidget* row = transparentRow(list_->viewport(), &layout);
    row->setObjectName(QStringLiteral("modelRow"));
    const SwapSession::ModelState& state = session_.modelState();
    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("modelText"));
    setTextStyle(text, TextStyle::callout);
    paintInShade(text, Shade::secondary);
    switch (state.kind) {
    case SwapSession::ModelState::Kind::idle: {
        auto* symbol = new SymbolLabel(QStringLiteral("sparkles"), 16, row);
        paintInShade(symbol, Shade::secondary);
        layout->addWidget(symbol);
        const auto estimate = session_.modelEstimate();
        text->setText(estimateText(estimate.cells, estimate.seconds));
        layout->addWidget(text);
        layout->addStretch(1);
        askModel_ = new QPushButton(translated("Ask the Local Model"), row);
        askModel_->setObjectName(QStringLiteral("askModel"));
        // Disabled when there is nothing left to read, and during a scan.
        askModel_->setEnabled(estimate.cells > 0 && !session_.scanning());
        connect(askModel_, &QPushButton::clicked, this, [this] {
            if (const tavrel::ProjectKey* key = host_.openKey()) session_.askModel(*key);
        });
        layout->addWidget(askModel_);
        break;
    }
    case SwapSession::ModelState::Kind::asking: {
        auto* progress = new QProgressBar(row);
        progress->setObjectName(QStringLiteral("modelProgress"));
        progress->setMaximumWidth(240);
        progress->setTextVisible(false);
        // The upper end is at least 1, because a range of 0 to 0 makes Qt show a busy indicator. A
        // total of 0 or 1 gives 1, and a total of 50 gives 50.
        progress->setRange(0, int(std::max<int64_t>(state.total, 1) >= 2 ? state.total : 1));
        // Held to the bar's maximum, as QProgressBar ignores a value outside its range.
        progress->setValue(int(std::min<int64_t>(state.done, progress->maximum())));
        layout->addWidget(progress, 1);
        text->setText(translated("Reading cell %1 of %2…").arg(grouped(state.done), grouped(state.total)));
        layout->addWidget(text);
        layout->addStretch(1);
        auto* stop = new QPushButton(translated("Stop"), row);
        stop->setObjectName(QStringLiteral("stopModel"));
        connect(stop, &QPushButton::clicked, this, [this] { session_.stopModel(); });
        layout->addWidget(stop);
        break;
    }
    case SwapSession::ModelState::Kind::finished: {
        QWidget* summary = makeSymbolText(QStringLiteral("checkmark.circle"),
                                          summaryText(state.asked, state.failed, state.skipped), nullptr, row);
        summary->setObjectName(QStringLiteral("modelSummary"));
        setTextStyle(summary, TextStyle::callout);
        paintInShade(summary, Shade::secondary);
        layout->addWidget(summary, 1);
        // The summary brings its own text, and this label was never put in the layout. Left alive,
        // it would sit as an empty child in the row's corner.
        delete text;
        break;
    }
    }
    return row;
}

// Replaces the local model's row alone. It returns early when the model lists no such row, so
// signals can call it at any time.
void ReviewStep::showModelRow() {
    if (!model_->hasModelRow()) return;
    const QModelIndex section = model_->sectionIndex(ReviewModel::Section::suggestions);
    if (!section.isValid()) return;
    // The index comes from the session's list, so the model must have been rebuilt since that list
    // last changed.
    const QModelIndex index = model_->index(int(session_.suggestions().size()), 0, section);
    // The view deletes the widget it replaces, and the old button with it. makeModelRow() sets the
    // pointer again only in the idle state.
    askModel_ = nullptr;
    list_->setIndexWidget(index, makeModelRow());
}

// Builds the field for adding a missed value. What was typed and the chosen kind live in newValue_
// and newKind_, so they survive a rebuild that replaces these widgets.
QWidget* ReviewStep::makeTermRow() {
    QHBoxLayout* layout = nullptr;
    QWidget* row = transparentRow(list_->viewport(), &layout, 6);
    row->setObjectName(QStringLiteral("termRow"));
    term_ = new QLineEdit(row);
    term_->setObjectName(QStringLiteral("term"));
    term_->setPlaceholderText(translated("A value to replace everywhere, like a nickname"));
    term_->setText(newValue_);
    // Lets eventFilter() see Return before the field does.
    term_->installEventFilter(this);
    layout->addWidget(term_, 1);
    kind_ = new QComboBox(row);
    kind_->setObjectName(QStringLiteral("termKind"));
    kind_->setAccessibleName(translated("Kind"));
    kind_->setFixedWidth(120);
    // Filled in the order of allValueKinds, so the box's index can serve directly as the index of
    // the kind.
    for (const auto kind : tavrel::allValueKinds) kind_->addItem(ReviewModel::kindWord(kind));
    kind_->setCurrentIndex(newKind_);
    layout->addWidget(kind_);
    add_ = new QPushButton(translated("Add"), row);
    add_->setObjectName(QStringLiteral("addTerm"));
    layout->addWidget(add_);
    auto blank = [](const QString& text) {
        for (const QChar c : text)
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
        return true;
    };
    add_->setEnabled(!blank(newValue_));
    connect(term_, &QLineEdit::textChanged, this, [this, blank](const QString& text) {
        newValue_ = text;
        if (add_) add_->setEnabled(!blank(text));
    });
    // Connected only after the box is filled and set. Adding the first item makes index 0 current
    // and emits this signal, which would overwrite the remembered kind.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) { newKind_ = index; });
    connect(add_, &QPushButton::clicked, this, &ReviewStep::addTerm);
    return row;
}

void ReviewStep::addTerm() {
    // Copied first, because clearing the field also empties newValue_ through textChanged. Both
    // are cleared before the session is called, so a rebuild that follows doesn't bring the old
    // text back.
    const QString value = newValue_;
    // Clamped because a combo box reports -1 when it has no current item; that becomes 0.
    const auto kind = tavrel::allValueKinds[std::size_t(std::clamp(newKind_, 0, 3))];
    newValue_.clear();
    if (term_) term_->clear();
    // Return in the field comes here without going through the Add button, so its disabled state
    // is no guard against blank text.
    if (value.trimmed().isEmpty()) return;
    if (const tavrel::ProjectKey* key = host_.openKey()) session_.addExtraTerm(value, kind, *key);
}

void ReviewStep::swap() {
    // keyPressEvent() calls this directly, so the button's state, kept by updateBar(), must be
    // checked here as well.
    if (!swap_->isEnabled()) return;
    const auto& file = session_.file();
    // A PDF has its swapped text copied, while other files are swapped and saved. updateBar()
    // makes the same choice for the button's title, so the two must change together.
    if (file && file->kind() == tavrel::FileKind::pdf)
        session_.swapAndCopyText(host_);
    else
        session_.swapAndSave(host_);
}

// Refreshes the count, the title and the state of the swap button from the session. With 12 of
// 1,234 findings selected it reads "12 of 1,234 will be replaced"; without a scan the total is 0.
void ReviewStep::updateBar() {
    const auto& scan = session_.scan();
    const int64_t selected = session_.selectedCount();
    replaced_->setText(translated("%1 of %2 will be replaced").arg(grouped(selected), grouped(scan ? scan->count() : 0)));
    const auto& file = session_.file();
    swap_->setText(file && file->kind() == tavrel::FileKind::pdf ? PDFWording::swapAndCopyTextTitle()
                                                                  : translated("Swap and Save…"));
    // A swap needs a scan, at least one selected finding and no scan in progress. This state also
    // decides whether Return does anything.
    swap_->setEnabled(scan && selected > 0 && !session_.scanning());
}

void ReviewStep::keyPressEvent(QKeyEvent* event) {
    // Return presses the swap button, as a window's default button.
    if (isReturn(event)) {
        swap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReviewStep::showEvent(QShowEvent* event) {
    // Shown again, say after the Restore tab: the server may have started or stopped meanwhile.
    if (session_.step() == SwapSession::Step::review) session_.recheckModel();
    QWidget::showEvent(event);
}

// The activation event also comes when the window loses focus, which isActiveWindow() rules out. A
// hidden page is left to showEvent().
void ReviewStep::changeEvent(QEvent* event) {
    // Back in the window, perhaps after starting the local model server: ask again.
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow() &&
        session_.step() == SwapSession::Step::review)
        session_.recheckModel();
    QWidget::changeEvent(event);
}

bool ReviewStep::eventFilter(QObject* watched, QEvent* event) {
    // Return in the term field adds the term and never swaps.
    if (watched == term_ && event->type() == QEvent::KeyPress && isReturn(static_cast<QKeyEvent*>(event))) {
        addTerm();
        // Ends the event here. Passed on, Return could travel up to keyPressEvent() and start the
        // swap.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvane
