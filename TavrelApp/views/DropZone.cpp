/*
 * Turns a file dropped on the widget, or picked through its button, into a path and hands it to
 * the open callback. Both ways end in open_: the button goes through chooseFile and the prompter,
 * a drop through firstLocalFile. The targeted_ flag is shared by the drag handlers, which set it,
 * and paintEvent, which picks the colours from it. File types are not checked on a drop, so the
 * callback has to cope with whatever local path it is given.
 */
#include "TavrelApp/views/DropZone.hpp"

#include "TavrelApp/CopyFiles.hpp"
#include "TavrelApp/views/PageFrame.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The first URL of a drag, when it names a file on this computer.
std::optional<QString> firstLocalFile(const QMimeData* mime) {
    // Only the first URL counts: if it is remote the drag is refused, even when a later one is
    // local, and further files are ignored.
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
    const QUrl url = mime->urls().constFirst();
    if (!url.isLocalFile()) return std::nullopt;
    return url.toLocalFile();
}

}  // namespace

DropZone::DropZone(QString title, bool pdf, QString detail, QString button, FilePrompter* prompter, Open open,
                   QWidget* parent)
    : QWidget(parent), pdf_(pdf), prompter_(prompter), open_(std::move(open)) {
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(12);
    auto* symbol = new SymbolView(QStringLiteral("tablecells-badge"), 40, accentColor, this);
    auto* heading = new QLabel(title, this);
    QFont headingFont = title3Font(font());
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    auto* text = new QLabel(detail, this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    makeSecondary(text);
    button_ = new QPushButton(button, this);
    button_->setAutoDefault(false);
    button_->setMinimumHeight(32);
    caption_ = new QLabel(pdf ? tr("CSV, TSV, Excel (.xlsx), Word (.docx), or a PDF with text in it (its text is copied). "
                                   "LibreOffice files (.ods, .odt): save them as Excel (.xlsx) or Word (.docx) first.")
                              : tr("CSV, TSV, Excel (.xlsx) or Word (.docx). LibreOffice files (.ods, .odt): save them as "
                                   "Excel (.xlsx) or Word (.docx) first."),
                          this);
    caption_->setFont(captionFont(font()));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setWordWrap(true);
    makeSecondary(caption_);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addWidget(caption_);

    connect(button_, &QPushButton::clicked, this, [this] {
        // The prompter and the callback may both be null, and chooseFile may return no path; in
        // each case the click does nothing.
        if (!prompter_) return;
        if (const std::optional<QString> path = chooseFile(*prompter_, chooseMessage(), pdf_); path && open_) open_(*path);
    });
}

QString DropZone::chooseMessage() const {
    return pdf_ ? tr("Choose a CSV, Excel (.xlsx), Word (.docx) or PDF file.")
                : tr("Choose a CSV, Excel (.xlsx) or Word (.docx) file.");
}

void DropZone::setTargeted(bool on) {
    // Repaints only on a real change.
    if (targeted_ == on) return;
    targeted_ = on;
    update();
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    const QColor secondary = secondaryColor(palette());
    // The stroke lies inside the bounds.
    QPainterPath shape;
    // The pen is 2 wide and centred on the path, so it reaches 1 pixel to either side. In a widget
    // 100 wide the path runs from 1 to 99 and the stroke fills 0 to 100, with nothing cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    painter.fillPath(shape, targeted_ ? withAlpha(accent, 0.08) : withAlpha(secondary, 0.05));
    QPen pen(targeted_ ? accent : withAlpha(secondary, 0.4), 2);
    // With a pen 2 wide, 3.5 and 2.5 units give dashes of 7 pixels and gaps of 5.
    pen.setDashPattern({7.0 / 2, 5.0 / 2});  // in units of the pen's width
    painter.setPen(pen);
    painter.drawPath(shape);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event) {
    // A drag refused here is not highlighted, and Qt does not deliver its drop to this widget.
    if (!firstLocalFile(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setTargeted(true);
}

void DropZone::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void DropZone::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the highlight must be cleared here or it would stay
    // on.
    setTargeted(false);
    const std::optional<QString> path = firstLocalFile(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (open_) open_(*path);
}

}  // namespace corvane
