/*
 * Shows the model's keys as a list, with buttons for making and importing one, and hands each user
 * action to the model. A change signalled by the model refills the whole list, while a selection
 * made in the list only tells the model which id was chosen. Rows carry the key's id as text
 * rather than a pointer, and both the selection and the context menu find the key again through
 * it. The list's signals are blocked during a refill, which keeps the two directions from feeding
 * each other.
 */
#include "TavrelApp/SidebarView.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/KeyRow.hpp"
#include "TavrelApp/ShellIcons.hpp"
#include "TavrelApp/ShellStyle.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString idText(const tavrel::UUID& id) { return QString::fromStdString(id.string()); }

}  // namespace

SidebarView::SidebarView(AppModel& app, QWidget* parent)
    : QWidget(parent), app_(app), list_(new QListWidget(this)), newKey_(new QToolButton(this)),
      import_(new QToolButton(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new SecondaryLabel(QStringLiteral("Project Keys"), this);
    applyTextStyle(header, ShellText::caption, true);
    header->setContentsMargins(14, 10, 10, 4);
    stack->addWidget(header);
    // The view doesn't take ownership of its delegate, so the list is also made its parent.
    list_->setItemDelegate(new KeyRow(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setUniformItemSizes(false);
    list_->setAccessibleName(QStringLiteral("Project Keys"));
    stack->addWidget(list_, 1);

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    newKey_->setText(QStringLiteral("New Key"));
    newKey_->setToolTip(QStringLiteral("Make a new project key"));
    import_->setText(QStringLiteral("Import"));
    import_->setToolTip(QStringLiteral("Import an exported key"));
    for (QToolButton* button : {newKey_, import_}) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        row->addWidget(button);
    }
    row->addStretch(1);
    stack->addWidget(bar);
    paintButtons();

    connect(newKey_, &QToolButton::clicked, this, [this] { app_.setSheet(AppModel::Sheet::newKey()); });
    connect(import_, &QToolButton::clicked, this, [this] { app_.importKey(); });
    connect(list_, &QListWidget::itemSelectionChanged, this, &SidebarView::selectionFromList);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        // Null when the click lands below the last row. The "No keys yet" row gets past this check
        // but has no id, so it ends at the file check below.
        if (!item) return;
        const auto id = tavrel::UUID::parse(item->data(KeyRow::idRole).toString().toStdString());
        const tavrel::KeyFile* file = id ? app_.listedFile(*id) : nullptr;
        if (!file) return;
        const tavrel::KeyFile copy = *file;  // the menu's actions may change the list
        std::unique_ptr<QMenu> menu = contextMenu(copy);
        // exec runs its own event loop until the menu closes, and a rebuild in that time deletes
        // the items; `item` must not be used after this.
        menu->exec(list_->viewport()->mapToGlobal(at));
    });
    // One loop can connect all three only while these signals have the same signature, because the
    // list of member pointers needs a single type.
    for (auto signal : {&AppModel::keysChanged, &AppModel::openedChanged, &AppModel::selectionChanged})
        connect(&app_, signal, this, &SidebarView::rebuild);
    rebuild();
}

// The entries depend on the key's state: an open key gets all four, a closed one with a passphrase
// gets Export and Delete, and any other closed key only Delete. The actions capture the id or the
// file by value, so they don't rely on the caller's reference.
std::unique_ptr<QMenu> SidebarView::contextMenu(const tavrel::KeyFile& file) {
    auto menu = std::make_unique<QMenu>(this);
    const tavrel::UUID id = file.id();
    const bool open = app_.openKey(id) != nullptr;
    if (open) {
        menu->addAction(QStringLiteral("Rename…"), this, [this, id] { app_.setSheet(AppModel::Sheet::renaming(id)); });
    }
    if (open || file.protection().isPassphrase()) {
        menu->addAction(QStringLiteral("Export…"), this, [this, id] { app_.requestExport(id); });
    }
    if (open) {
        menu->addAction(QStringLiteral("Lock"), this, [this, id] { app_.lock(id); });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete…"), this, [this, file] { app_.setKeyToDelete(file); });
    return menu;
}

void SidebarView::rebuild() {
    // Filling the list is no choice of the user's: nothing is written back to the model.
    const QSignalBlocker quiet(list_);
    // Clearing deletes the items, so pointers to rows don't survive a rebuild. The blocker lasts
    // until the function returns, the early return below included.
    list_->clear();
    if (app_.keys().empty()) {
        auto* empty = new QListWidgetItem(QStringLiteral("No keys yet"), list_);
        // Without flags the row can't be selected, so the placeholder never reaches
        // selectionFromList.
        empty->setFlags(Qt::NoItemFlags);
        return;
    }
    for (const tavrel::KeyFile& file : app_.keys()) {
        // The shared pointer keeps the open key alive while its row is filled; it is null for a
        // key that isn't open.
        const std::shared_ptr<const tavrel::ProjectKey> key = app_.openKey(file.id());
        // A closed key passes no count at all, which keeps it distinct from an open key with 0
        // entries.
        const std::optional<int64_t> count = key ? std::optional(int64_t(key->count())) : std::nullopt;
        const QString detail = KeyRow::detail(file, count);
        auto* item = new QListWidgetItem(QString::fromStdU16String(file.name()), list_);
        item->setData(KeyRow::idRole, idText(file.id()));
        item->setData(KeyRow::detailRole, detail);
        item->setData(KeyRow::openRole, bool(key));
        item->setData(Qt::AccessibleTextRole, KeyRow::accessibleName(file, bool(key), detail));
        item->setToolTip(QString::fromStdU16String(file.name()));
        if (app_.selection() == file.id()) item->setSelected(true);
        // Moves the keyboard position to the chosen row; NoUpdate leaves the selection made just
        // above as it is.
        if (app_.selection() == file.id()) list_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
}

void SidebarView::selectionFromList() {
    const QList<QListWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) return;  // a click beside the rows keeps the key chosen
    // The id is copied out before the model is told, since the selection change can rebuild the
    // list and delete the chosen items.
    const auto id = tavrel::UUID::parse(chosen.front()->data(KeyRow::idRole).toString().toStdString());
    if (id) app_.setSelection(id);
}

// The icons are rasters in one fixed colour and don't follow the palette themselves, so they are
// made anew at construction and on each palette change.
void SidebarView::paintButtons() {
    const QColor color = palette().color(QPalette::ButtonText);
    newKey_->setIcon(shellIcon(QStringLiteral("plus"), color));
    import_->setIcon(shellIcon(QStringLiteral("square.and.arrow.down"), color));
}

void SidebarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paintButtons();
}

}  // namespace corvane
