/*
 * Builds the page for checking what each column of an opened file holds, and keeps it in step with
 * the session. Edits go one way: a control calls a setter on SwapSession, the session signals the
 * change, and a refresh method reads the state back into the widgets. refreshFile redoes the
 * file-level parts and ends in refreshGrid, while refreshState sets the summary, the busy bar and
 * the Review button. Code that writes to the sheet picker or the header box blocks its signals, or
 * the page would treat its own updates as the user's.
 */
#include "TavrelApp/views/ColumnsStep.hpp"

#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/views/GridPreview.hpp"
#include "TavrelApp/views/PDFViews.hpp"
#include "TavrelApp/views/PageFrame.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Null both when no file is open and when the open file has no PDF text, so callers need one test.
// The pointer is used at once and not kept.
const tavrel::PDFTextDocument* openedPDF(const SwapSession& session) {
    return session.file() ? session.file()->pdf() : nullptr;
}

}  // namespace

QString ColumnsStep::fileSummary(const SwapSession& session, const QLocale& locale) {
    const auto& file = session.file();
    if (!file) return {};
    const bool document = tavrel::isDocument(file->kind());
    // A finished scan's row count wins; before there is one, the file's own count stands in, so
    // the summary has a number from the start.
    const int64_t rows = session.scan() ? session.scan()->dataRows : file->dataRowCount();
    QStringList parts;
    parts << QString::fromStdU16String(std::u16string(tavrel::title(file->kind())));
    const QString count = locale.toString(qlonglong(rows));
    // Only a count of exactly 1 takes the singular, so zero reads "0 rows". With one row and three
    // values found, the parts after the file kind are "1 row" and "3 values found".
    if (document) parts << (rows == 1 ? tr("%1 paragraph") : tr("%1 paragraphs")).arg(count);
    else parts << (rows == 1 ? tr("%1 row") : tr("%1 rows")).arg(count);
    if (session.scan()) parts << tr("%1 values found").arg(locale.toString(qlonglong(session.scan()->count())));
    return parts.join(QStringLiteral(" · "));
}

ColumnsStep::ColumnsStep(SwapSession* session, SessionHost* host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
    // Header bar.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 16, 10);
    barLayout->setSpacing(12);
    barLayout->addWidget(new SymbolView(QStringLiteral("doc-text"), 22, secondaryColor, bar));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    name_ = new QLabel(bar);
    name_->setFont(headlineFont(font()));
    // File names are arbitrary text; as plain text, a name with angle brackets in it is shown
    // literally and not rendered as markup.
    name_->setTextFormat(Qt::PlainText);
    summary_ = new QLabel(bar);
    summary_->setFont(captionFont(font()));
    makeSecondary(summary_);
    titles->addWidget(name_);
    titles->addWidget(summary_);
    barLayout->addLayout(titles);
    busy_ = new QProgressBar(bar);
    // A range of 0 to 0 makes Qt draw an endless busy animation, as no progress figure is
    // available.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 8);
    busy_->setAccessibleName(tr("Scanning"));
    barLayout->addWidget(busy_);
    barLayout->addStretch(1);
    sheetBox_ = new QWidget(bar);
    auto* sheetLayout = new QHBoxLayout(sheetBox_);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    auto* sheetLabel = new QLabel(tr("Sheet"), sheetBox_);
    sheets_ = new QComboBox(sheetBox_);
    sheets_->setFixedWidth(200);
    sheets_->setAccessibleName(tr("Sheet"));
    sheetLabel->setBuddy(sheets_);
    sheetLayout->addWidget(sheetLabel);
    sheetLayout->addWidget(sheets_);
    barLayout->addWidget(sheetBox_);
    headerRow_ = new QCheckBox(tr("First row is headers"), bar);
    headerRow_->setToolTip(tr("Headers are left as they are and help guess what each column holds"));
    barLayout->addWidget(headerRow_);
    standIns_ = new QCheckBox(tr("Show stand-ins"), bar);
    // This is set before the toggled signal is connected and before the grid exists, so the grid
    // is not told. Its own starting value has to agree with this one.
    standIns_->setChecked(true);
    barLayout->addWidget(standIns_);

    description_ = new QLabel(this);
    description_->setWordWrap(true);
    description_->setFont(calloutFont(font()));
    description_->setContentsMargins(16, 0, 16, 8);
    makeSecondary(description_);

    notice_ = new PDFHiddenNotice(session, host, this);
    grid_ = new GridPreview(this);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(12, 12, 12, 12);
    startOver_ = new QPushButton(tr("Start Over"), bottom);
    // Auto-default is off on both buttons so that a dialog does not let Return press whichever has
    // the focus; on this page Return belongs to Review.
    startOver_->setAutoDefault(false);
    hint_ = new QLabel(PDFWording::chooseUnsureFirstText(), bottom);
    hint_->setFont(calloutFont(font()));
    makeSecondary(hint_);
    review_ = new QPushButton(bottom);
    review_->setAutoDefault(false);
    bottomLayout->addWidget(startOver_);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(hint_);
    bottomLayout->addWidget(review_);

    framePage(this, {{bar}, {description_}, {notice_}, {makeDivider(this)}, {grid_, 1}, {makeDivider(this)}, {bottom}});

    // Return and Enter anywhere on the page press "Review", when it can be pressed.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        // The shortcut works while the focus is on this page or one of its children, and stays
        // quiet for other parts of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (review_->isEnabled()) review_->click();
        });
    }

    connect(sheets_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports index -1 when the picker has no current item; that is no choice of sheet and
        // must not reach the session.
        if (index >= 0) session_->setSheet(index);
    });
    connect(headerRow_, &QCheckBox::toggled, this, [this](bool on) {
        const tavrel::ProjectKey* key = host_->openKey();
        session_->setHeaderRow(on);
        // The header option changes even with no key open; the rescan alone depends on the key.
        if (key) session_->rescan(*key);
    });
    connect(standIns_, &QCheckBox::toggled, grid_, &GridPreview::setShowStandIns);
    grid_->setKindHandler([this](tavrel::ColumnID column, tavrel::ColumnKind kind) {
        // Unlike the header switch, a kind chosen with no key open is dropped entirely, because
        // setColumnKind itself needs the key.
        if (const tavrel::ProjectKey* key = host_->openKey()) session_->setColumnKind(column, kind, *key);
    });
    connect(startOver_, &QPushButton::clicked, session_, &SwapSession::reset);
    connect(review_, &QPushButton::clicked, this, [this] { session_->setStep(SwapSession::Step::review); });

    connect(session_, &SwapSession::fileChanged, this, [this] {
        refreshFile();
        refreshState();
    });
    for (auto signal : {&SwapSession::gridChanged, &SwapSession::sheetChanged})
        connect(session_, signal, this, &ColumnsStep::refreshGrid);
    // Column kinds change the scan only; the header row changes which rows the grid shows.
    connect(session_, &SwapSession::optionsChanged, this, [this] {
        // optionsChanged also fires for column kinds. Comparing with the value the grid was last
        // filled with avoids a full model reset for those.
        if (session_->options().headerRow != shownHeaderRow_) refreshGrid();
    });
    // A new scan or exclusion leaves the rows as they are, so the grid gets only these two and
    // repaints in place.
    for (auto signal : {&SwapSession::scanChanged, &SwapSession::excludedChanged})
        connect(session_, signal, this, [this] { grid_->setScan(session_->scan(), session_->excluded()); });
    for (auto signal : {&SwapSession::scanChanged, &SwapSession::scanningChanged, &SwapSession::optionsChanged,
                        &SwapSession::sheetChanged})
        connect(session_, signal, this, &ColumnsStep::refreshState);

    // The signals above report later changes only, so the first fill has to be done by hand.
    refreshFile();  // and the grid
    refreshState();
}

bool ColumnsStep::isDocument() const { return session_->file() && tavrel::isDocument(session_->file()->kind()); }

void ColumnsStep::refreshFile() {
    const auto& file = session_->file();
    name_->setText(file ? QString::fromStdU16String(file->fileName) : QString());
    const std::vector<std::u16string> names = file ? file->sheetNames() : std::vector<std::u16string>{};
    {
        // Adding the first item to an empty picker selects index 0. Unblocked, with the session on
        // sheet 2, that would call setSheet(0) and lose the sheet before the line below could
        // restore it.
        const QSignalBlocker blocker(sheets_);
        sheets_->clear();
        for (const std::u16string& name : names) sheets_->addItem(QString::fromStdU16String(name));
        sheets_->setCurrentIndex(session_->sheet());
    }
    // With a single sheet there is nothing to pick, so the box, label included, is hidden.
    sheetBox_->setVisible(names.size() > 1);
    headerRow_->setVisible(!isDocument());
    // The PDF test comes first, so a PDF gets its own wording whether or not its kind counts as a
    // document.
    if (file && file->pdf()) description_->setText(PDFWording::pdfColumnsExplanation());
    else if (isDocument())
        description_->setText(tr("Each paragraph (in tables, headers, footers, footnotes and comments too) is searched for "
                                 "names, emails, phone numbers and addresses. The copy keeps the document’s formatting: a "
                                 "stand-in takes the style of the words it replaces."));
    else
        description_->setText(tr("Check what each column holds. Use the menu in a column’s header to change it; “Find "
                                 "automatically” looks inside every cell."));
    const tavrel::PDFTextDocument* pdf = openedPDF(*session_);
    notice_->setVisible(pdf && (!pdf->hidden.empty() || !pdf->unsure.empty()));
    notice_->refresh();
    refreshGrid();
}

void ColumnsStep::refreshGrid() {
    // Remembered for the optionsChanged handler, so it must be updated on each fill of the grid.
    shownHeaderRow_ = session_->options().headerRow;
    grid_->setContent(session_->grid(), session_->sheet(), session_->options().headerRow, session_->scan(),
                      session_->excluded(), isDocument());
}

void ColumnsStep::refreshState() {
    summary_->setText(fileSummary(*session_));
    busy_->setVisible(session_->scanning());
    {
        // Unblocked, a changed tick would run the toggled handler, which sets the option again and
        // starts a rescan.
        const QSignalBlocker blocker(headerRow_);
        headerRow_->setChecked(session_->options().headerRow);
    }
    {
        const QSignalBlocker blocker(sheets_);
        sheets_->setCurrentIndex(session_->sheet());
    }
    const tavrel::PDFTextDocument* pdf = openedPDF(*session_);
    // While the PDF still needs an answer from the user, the hint shows and Review stays disabled,
    // even if a scan is ready.
    const bool waiting = pdf && pdf->needsAnswer();
    hint_->setVisible(waiting);
    const int64_t items = session_->scan() ? int64_t(session_->scan()->items.size()) : 0;
    review_->setText(tr("Review %1 Values").arg(items));
    // Review needs a scan, no scan still running and no open PDF question. A scan with no items
    // passes, giving an enabled "Review 0 Values".
    review_->setEnabled(session_->scan() && !session_->scanning() && !waiting);
}

}  // namespace corvane
