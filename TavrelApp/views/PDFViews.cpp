/*
 * Shows a PDF's reading progress and, once the PDF is open, asks what to do with words that may
 * not show on its pages. Both widgets take their state from the session: progress is pushed in
 * through show(page, of), while the notice reads the open PDF again on each refresh(). Clicks go
 * the other way, to the session as a reset or a new choice, and the choice handlers don't redraw
 * the notice. So refresh() has to be called after a choice for the button text and checked segment
 * to follow it.
 */
#include "TavrelApp/views/PDFViews.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/views/PageFrame.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

// ---- Reading progress ----

PDFOpening::PDFOpening(SwapSession* session, QWidget* parent) : QWidget(parent), session_(session) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->addStretch(1);
    bar_ = new QProgressBar(this);
    bar_->setFixedWidth(280);
    bar_->setTextVisible(false);
    text_ = new QLabel(this);
    text_->setFont(title3Font(font()));
    text_->setAlignment(Qt::AlignCenter);
    stop_ = new QPushButton(PDFWording::stopText(), this);
    stop_->setAutoDefault(false);
    layout->addWidget(bar_, 0, Qt::AlignHCenter);
    layout->addWidget(text_, 0, Qt::AlignHCenter);
    layout->addWidget(stop_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Stop is the cancel action: Escape presses it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut works only while this widget or a child has the keyboard focus, so whoever
    // shows the page must also focus it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Escape goes through the button's click, so both ways of stopping share the single connection
    // to reset() below.
    connect(escape, &QShortcut::activated, stop_, &QPushButton::click);
    connect(stop_, &QPushButton::clicked, session_, &SwapSession::reset);
    // Gives the page an empty bar and a first text until real numbers arrive: page 1 of 1 means a
    // range of 0 to 1 with the value 0.
    show(1, 1);
}

// `page` is the page now being read, so page 3 of 10 fills 2 of 10 parts. The total is kept at 1
// or more because a QProgressBar with the range 0 to 0 turns into a busy indicator, and both
// numbers are clamped before they are narrowed to int. The text gets the numbers unclamped.
void PDFOpening::show(int64_t page, int64_t of) {
    // The bar shows the pages already read.
    const int total = int(std::clamp<int64_t>(of, 1, INT_MAX));
    bar_->setRange(0, total);
    bar_->setValue(int(std::clamp<int64_t>(page - 1, 0, total)));
    const QString text = PDFWording::readingProgressText(page, of);
    bar_->setAccessibleName(text);
    text_->setText(text);
}

// ---- Hidden-word notice ----

namespace {

// Builds one line of the notice: symbol, heading over note, and control. The note label is handed
// back through `note`, empty, for refresh() to fill. Adding `control` to the layout makes it a
// child of the row, so hiding the row hides its control too.
QWidget* noticeRow(QWidget* parent, const QString& title, QLabel*& note, QWidget* control) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SymbolView(QStringLiteral("eye-slash"), 18, cautionColor, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new QLabel(title, row);
    heading->setFont(headlineFont(row->font()));
    heading->setWordWrap(true);
    note = new QLabel(row);
    note->setFont(calloutFont(row->font()));
    note->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    layout->addWidget(control, 0, Qt::AlignTop);
    return row;
}

}  // namespace

PDFHiddenNotice::PDFHiddenNotice(SwapSession* session, SessionHost* host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
    auto* layout = new QVBoxLayout(this);
    // 12 inside the tinted box, and 16 / 10 around it.
    layout->setContentsMargins(16 + 12, 12, 16 + 12, 10 + 12);
    layout->setSpacing(10);

    hiddenButton_ = new QPushButton(this);
    hiddenButton_->setAutoDefault(false);
    hiddenRow_ = noticeRow(this, PDFWording::hiddenWordsTitle(), hiddenNote_, hiddenButton_);
    // Sends the opposite of the current choice for hidden words and no value for the unsure ones.
    // The PDF and the key are looked up at the click, not captured here, since either may have
    // changed since the notice was built; without both the click does nothing.
    connect(hiddenButton_, &QPushButton::clicked, this, [this] {
        const tavrel::PDFTextDocument* pdf = session_->file() ? session_->file()->pdf() : nullptr;
        const tavrel::ProjectKey* key = host_->openKey();
        if (pdf && key) session_->setPDFChoice(!pdf->choice.keepHidden, std::nullopt, *key);
    });

    auto* segments = new QWidget(this);
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    segments->setAccessibleName(PDFWording::unsureWordsTitle());
    leaveOut_ = new QPushButton(PDFWording::leaveThemOutText(), segments);
    include_ = new QPushButton(PDFWording::includeThemText(), segments);
    unsureGroup_ = new QButtonGroup(this);
    unsureGroup_->setExclusive(true);
    // The ids carry the answer: 1 leaves the unsure words out, 2 includes them. The click handler
    // below relies on these numbers.
    for (auto [button, value] : {std::pair{leaveOut_, 1}, std::pair{include_, 2}}) {
        button->setCheckable(true);
        button->setAutoDefault(false);
        unsureGroup_->addButton(button, value);
        segmentLayout->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked(), so when refresh() checks the segment
    // of a stored choice, that choice isn't sent to the session again.
    connect(unsureGroup_, &QButtonGroup::idClicked, this, [this](int value) {
        const tavrel::ProjectKey* key = host_->openKey();
        if (value > 0 && key) session_->setPDFChoice(std::nullopt, value == 2, *key);
    });
    unsureRow_ = noticeRow(this, PDFWording::unsureWordsTitle(), unsureNote_, segments);

    list_ = new QScrollArea(this);
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMaximumHeight(150);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    list_->setVisible(false);

    showButton_ = new QPushButton(PDFWording::showWordsText(), this);
    showButton_->setFlat(true);
    showButton_->setAutoDefault(false);
    showButton_->setCursor(Qt::PointingHandCursor);
    QPalette link = showButton_->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    showButton_->setPalette(link);
    // Only the flag changes here; refresh() then rewords the button and shows, fills or hides the
    // list from it.
    connect(showButton_, &QPushButton::clicked, this, [this] {
        showing_ = !showing_;
        refresh();
    });

    layout->addWidget(hiddenRow_);
    layout->addWidget(unsureRow_);
    layout->addWidget(list_);
    layout->addWidget(showButton_, 0, Qt::AlignLeft);
    // Must come last, as it touches the rows, notes, buttons and list created above.
    refresh();
}

// Brings the widgets in line with the session's file. Each row shows only when its own kind of
// word was found, so a PDF with unsure words alone gets just the second row. With no file, or one
// that isn't a PDF, both rows are hidden.
void PDFHiddenNotice::refresh() {
    const tavrel::PDFTextDocument* pdf = session_->file() ? session_->file()->pdf() : nullptr;
    hiddenRow_->setVisible(pdf && !pdf->hidden.empty());
    unsureRow_->setVisible(pdf && !pdf->unsure.empty());
    if (pdf) {
        hiddenNote_->setText(PDFWording::hiddenWordsNote(*pdf));
        hiddenButton_->setText(pdf->choice.keepHidden ? PDFWording::leaveHiddenOutText()
                                                      : PDFWording::includeHiddenText());
        unsureNote_->setText(PDFWording::unsureWordsNote(*pdf));
        // No segment until answered; once answered the group's exclusivity keeps one on.
        if (pdf->choice.keepUnsure) (*pdf->choice.keepUnsure ? include_ : leaveOut_)->setChecked(true);
    }
    showButton_->setText(showing_ ? PDFWording::hideWordsText() : PDFWording::showWordsText());
    list_->setVisible(showing_);
    // A shut list isn't rebuilt and may still hold the entries of an earlier PDF, so entries()
    // checks `showing_` before reading it.
    if (showing_) rebuildList();
}

// Replaces the whole list instead of editing it. Hidden words come first, then the unsure ones: 2
// hidden and 3 unsure give 5 entries. Without a PDF the new list is empty.
void PDFHiddenNotice::rebuildList() {
    const tavrel::PDFTextDocument* pdf = session_->file() ? session_->file()->pdf() : nullptr;
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (pdf) {
        std::vector<tavrel::PDFHidden> runs = pdf->hidden;
        runs.insert(runs.end(), pdf->unsure.begin(), pdf->unsure.end());
        for (const tavrel::PDFHidden& run : runs) {
            auto* entry = new QWidget(body);
            auto* entryLayout = new QVBoxLayout(entry);
            entryLayout->setContentsMargins(0, 0, 0, 0);
            entryLayout->setSpacing(1);
            auto* text = new QLabel(QString::fromStdU16String(run.text), entry);
            // entries() finds the two labels by these object names, so a change here must be made
            // there as well.
            text->setObjectName(QStringLiteral("text"));
            // The words come from the document, so anything in them that looks like markup must
            // appear as typed and not be rendered as rich text.
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // With a line spacing of 16 the limit is 34 pixels. Longer text is only cut off on
            // screen: the accessible name below still carries all of it.
            text->setMaximumHeight(2 * text->fontMetrics().lineSpacing() + 2);  // two lines at most
            const QString labelText = PDFWording::hiddenWordLabel(run.page, run.reason);
            auto* label = new QLabel(labelText, entry);
            label->setObjectName(QStringLiteral("label"));
            label->setFont(captionFont(font()));
            makeSecondary(label);
            entry->setAccessibleName(text->text() + QStringLiteral(", ") + labelText);
            entryLayout->addWidget(text);
            entryLayout->addWidget(label);
            layout->addWidget(entry);
        }
    }
    // Takes up the spare height, so a few short entries stay together at the top.
    layout->addStretch(1);
    list_->setWidget(body);  // the old list goes with its widget
    // setWidget() has just deleted the earlier body, so the pointer has to move on at once or
    // entries() would follow a dangling one.
    listBody_ = body;
}

// Reads the texts back from the labels, not from the PDF, so the result is what the list was built
// with. The search stops at direct children because each of them is one entry; the labels sit a
// level deeper.
QList<QPair<QString, QString>> PDFHiddenNotice::entries() const {
    QList<QPair<QString, QString>> out;
    if (!listBody_ || !showing_) return out;
    for (QWidget* entry : listBody_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        auto* text = entry->findChild<QLabel*>(QStringLiteral("text"));
        auto* label = entry->findChild<QLabel*>(QStringLiteral("label"));
        if (text && label) out.push_back({text->text(), label->text()});
    }
    return out;
}

void PDFHiddenNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor orange(255, 149, 0);
    orange.setAlphaF(0.12f);
    QPainterPath box;
    // The insets repeat the outer part of the layout's margins, 16 at the sides and 10 below,
    // which leaves 12 between the tint and the contents. Change the two together.
    box.addRoundedRect(QRectF(rect()).adjusted(16, 0, -16, -10), 10, 10);
    painter.fillPath(box, orange);
}

}  // namespace corvane
