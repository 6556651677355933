/*
 * Presents a scan's findings as a two-level tree, sections on top and rows beneath, and paints
 * those rows. rebuild() reads the session and lays out the sections; rowOf() then tells from an
 * index what kind of row it is, and data(), flags() and the delegate branch on that. A toggle runs
 * from the delegate to setData(), which changes the session's excluded set, and the session's
 * signal brings it back as dataChanged. Sections and row counts stay fixed between rebuilds, so
 * new scan results or suggestions need another rebuild().
 */
#include "TavrelApp/ReviewModel.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/StepStyle.hpp"
#include "TavrelApp/SwapSession.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>

#include <algorithm>

namespace corvane {

namespace {

QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }

// The internal id that marks a section. A row beneath a section carries that section's row plus 1,
// so the two kinds cannot collide: children of section 0 have id 1, children of section 2 have id
// 3.
constexpr quintptr topRow = 0;

QColor infoColor(const QPalette& palette) {
    return isDarkPalette(palette) ? QColor(10, 132, 255) : QColor(0, 122, 255);
}

// Lets setTextStyle() work on a throwaway label and takes the font from it, so painted text
// matches real labels of the same style.
QFont styled(TextStyle style, bool bold = false) {
    QLabel probe;
    setTextStyle(&probe, style, bold);
    return probe.font();
}

// Made at the first call and then kept. A namespace constant would build the probe label before
// the QApplication exists, which Qt does not allow for widgets; keeping the font also spares
// making a label for every row measured or painted.
const QFont& captionFont() {
    static const QFont font = styled(TextStyle::caption);
    return font;
}
const QFont& sectionFont() {
    static const QFont font = styled(TextStyle::callout, true);
    return font;
}

}  // namespace

ReviewModel::ReviewModel(SwapSession& session, QObject* parent) : QAbstractItemModel(parent), session_(session) {
    // This covers changes of check marks. Other changes in the session are taken in by rebuild().
    connect(&session_, &SwapSession::excludedChanged, this, &ReviewModel::excludedChanged);
    rebuild();
}

// There is no default case, so a compiler that checks switches can point out a kind added later.
// The empty string after the switch covers a value outside the enum.
QString ReviewModel::kindWord(tavrel::ValueKind kind) {
    switch (kind) {
    case tavrel::ValueKind::name: return translated("Name");
    case tavrel::ValueKind::email: return translated("Email");
    case tavrel::ValueKind::phone: return translated("Phone");
    case tavrel::ValueKind::address: return translated("Address");
    }
    return {};
}

QString ReviewModel::sectionTitle(tavrel::ValueKind kind) {
    switch (kind) {
    case tavrel::ValueKind::name: return translated("Names");
    case tavrel::ValueKind::email: return translated("Emails");
    case tavrel::ValueKind::phone: return translated("Phone numbers");
    case tavrel::ValueKind::address: return translated("Addresses");
    }
    return {};
}

QString ReviewModel::freeTextWarning(int64_t cells) {
    QString text = translated("Names inside free text (notes, comments) can be missed. ");
    if (cells >= 1) text += translated("This file has %1 cells of free text; ").arg(QLocale().toString(qlonglong(cells)));
    text += translated("look through them before you share, and add anything missed below. Corvane swaps what it "
                       "finds for stand-ins; it doesn’t anonymize a file.");
    return text;
}

// Gives "1 cell", "0 cells" and, in a US English locale, "1,200 cells".
QString ReviewModel::cellsText(int64_t count) {
    return count == 1 ? translated("1 cell") : translated("%1 cells").arg(QLocale().toString(qlonglong(count)));
}

// Everything the tree shows is replaced between beginResetModel() and endResetModel(), so views
// drop their old indexes. Sections are added in display order: notices, suggestions, the kinds
// that have findings, and the "missed" section last. Without a scan the model ends up empty.
void ReviewModel::rebuild() {
    beginResetModel();
    scan_ = session_.scan();
    parts_.clear();
    notices_.clear();
    checked_.clear();
    suggestionCount_ = 0;
    modelRow_ = false;
    if (scan_) {
        const auto& file = session_.file();
        notices_.push_back({QStringLiteral("exclamationmark.triangle"), Look::caution, freeTextWarning(scan_->freeTextCells)});
        // Null when there is no file or it has no PDF text, and then the PDF notices are skipped.
        if (const tavrel::PDFTextDocument* pdf = file ? file->pdf() : nullptr) {
            if (!pdf->hidden.empty())
                notices_.push_back({QStringLiteral("eye.slash"), Look::caution,
                                    translated("This PDF has text you can’t see on the page") + QStringLiteral(". ") +
                                        PDFWording::hiddenWordsNote(*pdf)});
            for (const auto& fact : pdf->facts())
                notices_.push_back({QStringLiteral("info.circle"), Look::info, PDFWording::pdfFactText(fact)});
        }
        for (const std::u16string& warning : scan_->warnings)
            notices_.push_back({QStringLiteral("info.circle"), Look::info, QString::fromStdU16String(warning)});
        // All conflicts are joined into a single notice, so a long list still takes one row.
        if (!scan_->conflicts.empty()) {
            QStringList conflicts;
            for (const auto& conflict : scan_->conflicts) conflicts << QString::fromStdU16String(conflict);
            notices_.push_back({QStringLiteral("arrow.triangle.2.circlepath"), Look::caution,
                                translated("Already stand-ins in this key: ") + conflicts.join(QStringLiteral(", ")) +
                                    translated(". They’re in this file as they are, so restoring a file would turn "
                                               "them into real values.")});
        }
        // Has no title: the delegate gives this section a thin strip instead of a heading. Its
        // rows come from notices_, so the item list stays empty, as it does for the other sections
        // that hold no findings.
        parts_.push_back({Section::notices, QString(), {}});

        const auto& suggestions = session_.suggestions();
        const bool model = session_.modelAvailable();
        // With a model available the section appears even without suggestions, because the model's
        // row lives in it. The title then leaves out the count.
        if (!suggestions.empty() || model) {
            suggestionCount_ = int(suggestions.size());
            modelRow_ = model;
            const QString title = suggestions.empty()
                                      ? translated("Names the rules may have missed")
                                      : translated("Possible names the rules missed (%1)").arg(suggestions.size());
            parts_.push_back({Section::suggestions, title, {}});
            footer_ = translated("Suggestions only: nothing here is replaced unless you add it. Found on this computer by "
                                 "Corvane’s name finder") +
                      (model ? translated(" and, when you ask, the local model; both can be wrong")
                             : translated(", which can be wrong")) +
                      translated(", so check each one.");
        }

        // Remembers the check state the views know of, one entry per scan item. excludedChanged()
        // compares against it to find what to announce.
        checked_.resize(scan_->items.size());
        for (std::size_t i = 0; i < scan_->items.size(); ++i)
            checked_[i] = !session_.excluded().contains(scan_->items[i].id);
        // Sorts item positions by kind, keeping the scan's order within a kind. The kind's numeric
        // value is the array index, so the values must run from 0 to 3.
        std::array<std::vector<int>, 4> byKind;
        for (std::size_t i = 0; i < scan_->items.size(); ++i)
            byKind[std::size_t(scan_->items[i].kind)].push_back(int(i));
        // Runs parallel to byKind and tavrel::allValueKinds: position k must mean the same kind in
        // all three, or findings would appear under the wrong heading.
        const Section sections[] = {Section::name, Section::email, Section::phone, Section::address};
        for (std::size_t k = 0; k < 4; ++k) {
            // A kind without findings gets no section, so a section's row number differs from scan
            // to scan. Use sectionIndex() to find one.
            if (byKind[k].empty()) continue;
            const auto kind = tavrel::allValueKinds[k];
            parts_.push_back(
                {sections[k], sectionTitle(kind) + QStringLiteral(" (%1)").arg(byKind[k].size()), std::move(byKind[k])});
        }
        parts_.push_back({Section::missed, translated("Missed something?"), {}});
    }
    endResetModel();
}

// Invalid when the section is absent, for instance Section::email after a scan that found no
// emails.
QModelIndex ReviewModel::sectionIndex(Section section) const {
    for (std::size_t i = 0; i < parts_.size(); ++i)
        if (parts_[i].section == section) return createIndex(int(i), 0, topRow);
    return {};
}

// Returns copies, which stay usable after a rebuild.
std::vector<std::u16string> ReviewModel::idsOf(tavrel::ValueKind kind) const {
    std::vector<std::u16string> ids;
    if (!scan_) return ids;
    for (const auto& item : scan_->items)
        if (item.kind == kind) ids.push_back(item.id);
    return ids;
}

// Like idsOf() but without copying the strings: the views point into the scan's items and must not
// be used once those are gone. A part holds findings of one kind, so looking at its first item is
// enough to accept or skip the whole part.
std::vector<std::u16string_view> ReviewModel::idViewsOf(tavrel::ValueKind kind) const {
    std::vector<std::u16string_view> ids;
    if (!scan_) return ids;
    for (const Part& part : parts_) {
        if (part.items.empty() || scan_->items[std::size_t(part.items.front())].kind != kind) continue;
        ids.reserve(part.items.size());
        for (const int item : part.items) ids.emplace_back(scan_->items[std::size_t(item)].id);
    }
    return ids;
}

bool ReviewModel::hasModelRow() const { return modelRow_; }

// Only column 0 exists. A parent that is itself a row beneath a section gets an invalid index,
// which keeps the tree at two levels; row limits come from parts_ or from rowCount().
QModelIndex ReviewModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row < int(parts_.size()) ? createIndex(row, 0, topRow) : QModelIndex();
    if (parent.internalId() != topRow) return {};
    if (row >= rowCount(parent)) return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

// Undoes the numbering of index(): id 3 gives section row 2. A section has no parent.
QModelIndex ReviewModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == topRow) return {};
    return createIndex(int(child.internalId() - 1), 0, topRow);
}

int ReviewModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(parts_.size());
    if (parent.internalId() != topRow || parent.row() >= int(parts_.size())) return 0;
    const Part& part = parts_[std::size_t(parent.row())];
    switch (part.section) {
    case Section::notices: return int(notices_.size());
    // Suggestions first, then the model's row if there is one, then the footer. Five suggestions
    // with a model make 5 + 1 + 1 = 7 rows, and without one 6.
    case Section::suggestions: return suggestionCount_ + (modelRow_ ? 1 : 0) + 1;
    case Section::missed: return 1;
    default: return int(part.items.size());
    }
}

int ReviewModel::columnCount(const QModelIndex&) const { return 1; }

// Needs a valid index from the current layout, as it looks up parts_ without a range check.
ReviewModel::Row ReviewModel::rowOf(const QModelIndex& index) const {
    if (index.internalId() == topRow) return Row::section;
    const Part& part = parts_[std::size_t(index.internalId() - 1)];
    switch (part.section) {
    case Section::notices: return Row::notice;
    case Section::suggestions:
        // Must agree with rowCount(). With five suggestions and a model, rows 0 to 4 are
        // suggestions, row 5 is the model and row 6 the footer; without the model, row 5 is the
        // footer.
        if (index.row() < suggestionCount_) return Row::suggestion;
        return modelRow_ && index.row() == suggestionCount_ ? Row::model : Row::footer;
    case Section::missed: return Row::term;
    default: return Row::finding;
    }
}

// rowRole is answered for every valid index, since the delegate asks for it before anything else.
// Suggestion, model and term rows have no other data here.
QVariant ReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row row = rowOf(index);
    if (role == rowRole) return int(row);
    if (row == Row::section) {
        const Part& part = parts_[std::size_t(index.row())];
        if (role == sectionRole) return int(part.section);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return part.title;
        return {};
    }
    const Part& part = parts_[std::size_t(index.internalId() - 1)];
    switch (row) {
    case Row::notice: {
        const Notice& notice = notices_[std::size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return notice.text;
        if (role == symbolRole) return notice.symbol;
        if (role == lookRole) return int(notice.look);
        return {};
    }
    case Row::footer:
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return footer_;
        return {};
    case Row::finding: {
        // Two steps: the row picks a position from the section's list, and that position picks the
        // item in the scan.
        const tavrel::ReviewItem& item = scan_->items[std::size_t(part.items[std::size_t(index.row())])];
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdU16String(item.text);
        case Qt::CheckStateRole:
            // Read from the session at each call, not from checked_, which may lag behind until
            // excludedChanged() has run.
            return session_.excluded().contains(item.id) ? Qt::Unchecked : Qt::Checked;
        // Puts what the painted row shows into one sentence for a screen reader, such as "Name X,
        // 3 cells, becomes Y".
        case Qt::AccessibleTextRole:
            return kindWord(item.kind) + QLatin1Char(' ') + QString::fromStdU16String(item.text) + QStringLiteral(", ") +
                   QString::number(item.count) + QLatin1Char(' ') +
                   (item.count == 1 ? translated("cell") : translated("cells")) + translated(", becomes ") +
                   QString::fromStdU16String(item.standIn);
        case standInRole: return QString::fromStdU16String(item.standIn);
        case countRole: return qint64(item.count);
        case inFreeTextRole: return item.inFreeText;
        case inKeyRole: return item.alreadyInKey;
        case itemIDRole: return QString::fromStdU16String(item.id);
        default: return {};
        }
    }
    default: return {};
    }
}

// Changes the session and emits nothing itself. The announcement follows from the session's
// excludedChanged signal, so a change made elsewhere in the program takes the same path.
bool ReviewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || rowOf(index) != Row::finding) return false;
    const Part& part = parts_[std::size_t(index.internalId() - 1)];
    const std::u16string& id = scan_->items[std::size_t(part.items[std::size_t(index.row())])].id;
    // A checked finding is one that will be swapped, so checking it takes its id out of the
    // excluded set and unchecking puts it in.
    if (value.value<Qt::CheckState>() == Qt::Checked)
        session_.include(id);
    else
        session_.exclude(id);
    return true;
}

Qt::ItemFlags ReviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Rows under a section never have children, which spares the tree a look-up per row.
    if (rowOf(index) == Row::finding)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
    // Sections lack ItemNeverHasChildren, since the tree has to ask them for their rows.
    return index.internalId() == topRow ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ReviewModel::excludedChanged() {
    // Only the rows whose check state changed are announced, one span per section: a view
    // works out again only those, not every row of a long list.
    if (!scan_) return;
    const tavrel::ItemIDSet& excluded = session_.excluded();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const Part& part = parts_[i];
        int first = -1, last = -1;
        for (std::size_t row = 0; row < part.items.size(); ++row) {
            const auto item = std::size_t(part.items[row]);
            const char on = !excluded.contains(scan_->items[item].id);
            // Compared with what was last announced. Updating the entry right away means that a
            // repeated signal without a change emits nothing.
            if (on == checked_[item]) continue;
            checked_[item] = on;
            if (first < 0) first = int(row);
            last = int(row);
        }
        if (first < 0) continue;
        const QModelIndex parent = createIndex(int(i), 0, topRow);
        // The span runs from the first to the last changed row and may take in unchanged ones:
        // changes in rows 1 and 3 are sent as 1 to 3. Parts without findings have no items and do
        // not get this far.
        emit dataChanged(index(first, 0, parent), index(last, 0, parent), {Qt::CheckStateRole});
    }
}

// ---- Capsules ----

QWidget* makeCapsule(const QString& text, QWidget* parent) {
    class Capsule final : public QLabel {
    public:
        Capsule(const QString& text, QWidget* parent) : QLabel(text, parent) {
            setFont(captionFont());
            setContentsMargins(6, 2, 6, 2);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        }

    protected:
        void paintEvent(QPaintEvent* event) override {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = shadeColor(Shade::secondary, palette());
            fill.setAlphaF(0.15f);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            painter.fillPath(path, fill);
            // QLabel opens a painter of its own on this widget, and Qt allows one active painter
            // per device. The fill goes first so that the text lies on top.
            painter.end();
            QLabel::paintEvent(event);
        }
    };
    return new Capsule(text, parent);
}

// Draws a capsule whose right edge is at `right` and returns its width, so the caller can move
// left for the next one. Text 30 wide in a font 14 high gives a box of 42 by 18 with a corner
// radius of 9. The painter keeps the font and pen set here.
int paintCapsule(QPainter* painter, const QString& text, const QFont& font, const QPalette& palette, int right, int centreY) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text) + 12;
    const int height = metrics.height() + 4;
    const QRectF box(right - width, centreY - height / 2.0, width, height);
    QColor fill = shadeColor(Shade::secondary, palette);
    fill.setAlphaF(0.15f);
    QPainterPath path;
    path.addRoundedRect(box, height / 2.0, height / 2.0);
    painter->fillPath(path, fill);
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(box, Qt::AlignCenter, text);
    return width;
}

// ---- Delegate ----

ReviewDelegate::ReviewDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

// The width for wrapped notices: the viewport less 8 of margin on either side and the 26 where the
// symbol sits, so 558 for a viewport of 600. The floor of 120 keeps a very narrow view from asking
// for extremely tall rows.
int ReviewDelegate::textWidth() const { return std::max(120, view_->viewport()->width() - 16 - 26); }

// Works out heights; the widths are given as 0. Wrapped rows must be measured with the font and
// width that paint() uses, or their last lines would be cut.
QSize ReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = ReviewModel::Row(index.data(ReviewModel::rowRole).toInt());
    switch (row) {
    case ReviewModel::Row::section: {
        const auto section = ReviewModel::Section(index.data(ReviewModel::sectionRole).toInt());
        if (section == ReviewModel::Section::notices) return {0, 6};
        // More than the text needs: paint() starts 6 lower than the row's top, which sets a
        // heading apart from the rows above it.
        return {0, QFontMetrics(sectionFont()).height() + 18};
    }
    case ReviewModel::Row::notice: {
        // The huge height lets the text wrap as far as it needs. The 10 added below is 5 above and
        // 5 beneath the text, and the minimum of 22 leaves room for the 16 pixel symbol drawn 5
        // from the top.
        const QRect text = QFontMetrics(option.font).boundingRect(QRect(0, 0, textWidth(), 100000), Qt::TextWordWrap,
                                                                  index.data().toString());
        return {0, std::max(22, text.height() + 10)};
    }
    case ReviewModel::Row::footer: {
        // A footer has no symbol, so it gets back the 26 that textWidth() sets aside.
        const QRect text = QFontMetrics(captionFont()).boundingRect(QRect(0, 0, textWidth() + 26, 100000),
                                                                    Qt::TextWordWrap, index.data().toString());
        return {0, text.height() + 10};
    }
    case ReviewModel::Row::finding: return {0, std::max(26, option.fontMetrics.height() + 10)};
    default: return {0, 28};
    }
}

void ReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = ReviewModel::Row(index.data(ReviewModel::rowRole).toInt());
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Background: the alternating rows and the focus, as the style draws them, without the text.
    opt.text.clear();
    // The check box is drawn by hand further down, so the style must not treat the row as having
    // one. Dropping State_Selected leaves a selected row without a highlight.
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    opt.state &= ~QStyle::State_Selected;
    QStyle* style = view_->style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, view_);
    const QPalette& palette = option.palette;
    const QRect rect = option.rect.adjusted(8, 0, -8, 0);
    // The cases below change font and pen freely; the matching restore() keeps that from reaching
    // the next row.
    painter->save();
    switch (row) {
    case ReviewModel::Row::section:
        painter->setFont(sectionFont());
        painter->setPen(shadeColor(Shade::secondary, palette));
        painter->drawText(rect.adjusted(0, 6, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
        break;
    case ReviewModel::Row::notice: {
        const auto look = ReviewModel::Look(index.data(ReviewModel::lookRole).toInt());
        const QColor colour = look == ReviewModel::Look::caution ? cautionColor(palette) : infoColor(palette);
        const int size = 16;
        // The symbol is made for the device's pixel ratio, so it stays sharp on a high-density
        // screen.
        painter->drawPixmap(rect.left(), rect.top() + 5,
                            stepSymbol(index.data(ReviewModel::symbolRole).toString(), colour, size,
                                       painter->device()->devicePixelRatioF()));
        painter->setPen(palette.color(QPalette::Text));
        painter->drawText(QRect(rect.left() + 26, rect.top() + 5, textWidth(), rect.height() - 5),
                          Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data().toString());
        break;
    }
    case ReviewModel::Row::footer:
        painter->setFont(captionFont());
        painter->setPen(shadeColor(Shade::secondary, palette));
        painter->drawText(rect.adjusted(0, 5, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                          index.data().toString());
        break;
    case ReviewModel::Row::finding: {
        const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
        QStyleOptionButton check;
        check.rect = QRect(rect.left(), rect.center().y() - 8, 16, 16);
        check.state = QStyle::State_Enabled | (on ? QStyle::State_On : QStyle::State_Off);
        // Taken from the untouched `option`, so the keyboard focus also shows on the check box.
        if (option.state & QStyle::State_HasFocus) check.state |= QStyle::State_HasFocus;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, view_);
        // Count, capsules, then the two texts in the room that is left.
        int right = rect.right();
        painter->setFont(captionFont());
        painter->setPen(shadeColor(Shade::secondary, palette));
        // A fixed width lines the counts up at the right edge from row to row.
        const QRect countBox(right - 70, rect.top(), 70, rect.height());
        painter->drawText(countBox, Qt::AlignRight | Qt::AlignVCenter,
                          ReviewModel::cellsText(index.data(ReviewModel::countRole).toLongLong()));
        // `right` is the limit of the free room and moves left with each part drawn: here by the
        // count and a gap of 10, then by each capsule and a gap of 6.
        right -= 70 + 10;
        // paintCapsule() takes its text colour from WindowText, while rows of a view are written
        // in Text, so a copy of the palette carries the one over to the other.
        QPalette capsulePalette = palette;
        capsulePalette.setColor(QPalette::WindowText, palette.color(QPalette::Text));
        if (index.data(ReviewModel::inKeyRole).toBool())
            right -= paintCapsule(painter, QCoreApplication::translate("Corvane", "in key"), captionFont(), capsulePalette,
                                  right, rect.center().y()) + 6;
        if (index.data(ReviewModel::inFreeTextRole).toBool())
            right -= paintCapsule(painter, QCoreApplication::translate("Corvane", "in free text"), captionFont(),
                                  capsulePalette, right, rect.center().y()) + 6;
        const int left = rect.left() + 26;
        // Takes off a gap of 10, the arrow's 14 and another gap of 10. In a row 600 wide without
        // capsules, `right` is 511 and `left` 34, which leaves 443 for the two texts.
        const int room = right - left - 10 - 14 - 10;
        const int column = std::clamp(room / 2, 180, 320);
        // The count and the capsules left the caption font and their own pen on the painter, so
        // both are set again for the value.
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        painter->setPen(palette.color(QPalette::Text));
        const QRect value(left, rect.top(), column, rect.height());
        painter->drawText(value, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data().toString(), Qt::ElideRight, column));
        const int arrowX = value.right() + 10;
        painter->drawPixmap(arrowX, rect.center().y() - 7,
                            stepSymbol(QStringLiteral("arrow.right"), shadeColor(Shade::tertiary, palette), 14,
                                       painter->device()->devicePixelRatioF()));
        painter->setPen(on ? shadeColor(Shade::accent, palette) : shadeColor(Shade::secondary, palette));
        const QRect standIn(arrowX + 14 + 10, rect.top(), column, rect.height());
        painter->drawText(standIn, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(ReviewModel::standInRole).toString(), Qt::ElideRight, column));
        break;
    }
    // Suggestion, model and term rows get just the background drawn above.
    default: break;
    }
    painter->restore();
}

// Makes the whole finding row a switch, not just its check box. The return value tells the view
// whether the event was used; rows of other kinds leave it to the view.
bool ReviewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (ReviewModel::Row(index.data(ReviewModel::rowRole).toInt()) != ReviewModel::Row::finding) return false;
    bool toggle = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The press is claimed but changes nothing. The toggle waits for the release, so a user can
    // still back out by moving off the row.
    case QEvent::MouseButtonDblClick: return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must still be inside the row and come from the left button.
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        break;
    }
    default: break;
    }
    if (!toggle) return false;
    const bool on = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    // Asks for the opposite of the state just read. The new mark appears once the session has
    // reported the change and the model has passed it on.
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

}  // namespace corvane
