/*
 * Builds the tray panel and redraws it from the model. The actions are made first, the rows are
 * built around them, and the refresh methods then fill in what depends on keys, messages and
 * settings. Model and settings signals call the same refresh methods later, so a click changes the
 * model or calls the host and the display follows from the signal. The panel opens no windows or
 * dialogs itself: that goes through TrayHost, which must outlive the panel, as must the model.
 */
#include "TavrelApp/MenuBarPanel.hpp"

#include "TavrelApp/MenuRow.hpp"
#include "TavrelApp/Settings.hpp"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QWidget* paddedDivider(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(divider(box));
    return box;
}

// The colour is worked out from the widget's palette at the time of the call and then stored as a
// fixed value.
void setSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(widget->palette()));
    widget->setPalette(palette);
}

}  // namespace

// The order matters: rows are built around existing actions, and the refresh methods touch widgets
// made by buildLayout(). The closing refresh calls set the first state, since the signals report
// later changes.
MenuBarPanel::MenuBarPanel(AppModel& model, TrayHost& host, QWidget* parent)
    : QFrame(parent), model_(model), host_(host) {
    setObjectName(QStringLiteral("trayPanel"));
    setWindowTitle(QStringLiteral("Corvane"));
    setFixedWidth(panelWidth);
    buildActions();
    buildLayout();
    // Keys, selection and opened keys share one refresh because the picker's entries, its current
    // item and the unlock link depend on them together.
    connect(&model_, &AppModel::keysChanged, this, &MenuBarPanel::refreshKeys);
    connect(&model_, &AppModel::selectionChanged, this, &MenuBarPanel::refreshKeys);
    connect(&model_, &AppModel::openedChanged, this, &MenuBarPanel::refreshKeys);
    connect(&model_, &AppModel::menuBarMessageChanged, this, &MenuBarPanel::refreshMessage);
    connect(&model_.settings(), &Settings::menuBarShortcutChanged, this, &MenuBarPanel::refreshShortcut);
    refreshKeys();
    refreshMessage();
    refreshShortcut();
}

// Showing, hiding or changing a label merely marks the layout as outdated. activate() recomputes
// it first, so that heightForWidth() measures the present content; call this after such changes,
// not before.
void MenuBarPanel::fitHeight() {
    // The width is fixed; the height follows what shows (the message wraps, the header changes).
    layout()->activate();
    setFixedHeight(heightForWidth(panelWidth));
}

MenuBarPanel::~MenuBarPanel() = default;

void MenuBarPanel::buildActions() {
    // The panel is both parent of the action and context of the connection, so the two end with
    // the panel.
    auto make = [this](const QString& title, auto slot) {
        auto* action = new QAction(title, this);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    restoreClipboard_ = make(QStringLiteral("Restore Clipboard"), [this] { model_.restoreClipboard(); });
    swapFile_ = make(QStringLiteral("Swap a File…"), [this] { swapFile(); });
    restoreFile_ = make(QStringLiteral("Restore a File…"), [this] { restoreFile(); });
    lockAll_ = make(QStringLiteral("Lock All Keys"), [this] { lockAllFromMenuBar(); });
    open_ = make(QStringLiteral("Open Corvane"), [this] { host_.openMainWindow(); });
    settings_ = make(QStringLiteral("Settings…"), [this] { host_.openSettings(); });
    quit_ = make(QStringLiteral("Quit Corvane"), [this] { host_.quit(); });
}

void MenuBarPanel::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 4, 8, 0);
    headerLayout->setSpacing(6);
    title_ = new QLabel(QStringLiteral("Corvane"), header);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    headerLayout->addWidget(title_);

    pickerRow_ = new QWidget(header);
    auto* pickerLayout = new QHBoxLayout(pickerRow_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(8);
    auto* pickerLabel = new QLabel(QStringLiteral("Key"), pickerRow_);
    picker_ = new QComboBox(pickerRow_);
    picker_->setAccessibleName(QStringLiteral("Key"));
    // The picker's width follows the twelve-character minimum and not the longest entry, so a long
    // key name can't push against the panel's fixed width.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(12);
    pickerLabel->setBuddy(picker_);
    pickerLayout->addWidget(pickerLabel);
    pickerLayout->addWidget(picker_, 1);
    headerLayout->addWidget(pickerRow_);
    // `activated` comes only from the user: refilling the list writes nothing back.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QVariant id = picker_->itemData(index);
        // The item data holds the key's id as text. If it doesn't parse, the model's selection
        // stays as it was.
        if (auto parsed = tavrel::UUID::parse(id.toString().toStdString())) model_.setSelection(parsed);
    });

    unlockLink_ = new QPushButton(header);
    unlockLink_->setFlat(true);
    unlockLink_->setCursor(Qt::PointingHandCursor);
    unlockLink_->setFont(captionFont(font()));
    unlockLink_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"
                                              "QPushButton:hover { text-decoration: underline; }"));
    // The panel has no unlocking of its own; the link leads to the main window.
    connect(unlockLink_, &QPushButton::clicked, this, [this] { host_.openMainWindow(); });
    headerLayout->addWidget(unlockLink_, 0, Qt::AlignLeft);

    emptyNote_ = new QLabel(QStringLiteral("No keys yet. Open the app to make one."), header);
    emptyNote_->setFont(captionFont(font()));
    emptyNote_->setWordWrap(true);
    setSecondary(emptyNote_);
    headerLayout->addWidget(emptyNote_);
    column->addWidget(header);

    column->addWidget(paddedDivider(this));

    // Rows appear in the order of these calls, and each is also kept in rows_ so that row() can
    // find it by its action. The returned row lets a caller add a shortcut text.
    auto addRow = [&](QAction* action, std::optional<QString> detail, const QString& icon) {
        auto* row = new MenuRow(action, std::move(detail), icon, this);
        rows_.push_back(row);
        column->addWidget(row);
        return row;
    };
    addRow(restoreClipboard_, QStringLiteral("Put the real values back into copied text, like an AI’s reply."),
           QStringLiteral("clipboard"));

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("trayMessage"));
    message_->setFont(captionFont(font()));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    // Starts where the row titles start: the rows' padding, symbol and spacing.
    const int indent = MenuRow::paddingX + MenuRow::iconWidth + MenuRow::spacing;
    message_->setContentsMargins(indent, 0, indent, 4);
    setSecondary(message_);
    column->addWidget(message_);

    addRow(swapFile_, QStringLiteral("Stand-ins for a CSV, Excel or Word file."), QStringLiteral("swap"));
    addRow(restoreFile_, QStringLiteral("Real values back into a returned file."), QStringLiteral("uturn"));
    addRow(lockAll_, std::nullopt, QStringLiteral("lock"));
    column->addWidget(paddedDivider(this));
    addRow(open_, std::nullopt, QStringLiteral("window"));
    // The shortcut here is a label on the row: the action itself is given no key sequence in this
    // class.
    addRow(settings_, std::nullopt, QStringLiteral("gear"))
        ->setShortcutText(QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText));
    addRow(quit_, std::nullopt, QStringLiteral("power"));
}

// This list is separate from the rows made in buildLayout(), so a new or moved action has to be
// changed in both places. A caller must check for the null entry before using an action.
QList<QAction*> MenuBarPanel::menuActions() const {
    return {restoreClipboard_, swapFile_, restoreFile_, lockAll_, nullptr, open_, settings_, quit_};
}

// Gives null for an action without a row, which refreshShortcut() checks for.
MenuRow* MenuBarPanel::row(QAction* action) const {
    for (MenuRow* row : rows_)
        if (row->action() == action) return row;
    return nullptr;
}

// Rebuilds the picker from scratch and then sets the parts that depend on it. With key A open and
// key B locked, the entries read "A" and "B (locked)"; if B is selected, index 1 becomes current,
// the unlock link names B, and the height is fitted last because the link changes the header.
void MenuBarPanel::refreshKeys() {
    const AppModel::KeyFiles& keys = model_.keys();
    const bool any = !keys.empty();
    pickerRow_->setVisible(any);
    emptyNote_->setVisible(!any);
    {
        // Signals are blocked while the list is rebuilt, because clear() and the first addItem()
        // move the current index through values that mean nothing to a listener.
        const QSignalBlocker blocker(picker_);
        picker_->clear();
        for (const tavrel::KeyFile& file : keys) {
            QString text = QString::fromStdU16String(file.name());
            if (!model_.opened().count(file.id())) text += QStringLiteral(" (locked)");
            picker_->addItem(text, QString::fromStdString(file.id().string()));
        }
        // Adding the first item makes it current, so the index is always set explicitly. Without a
        // selection, or with one that isn't in the list, it is -1 and the picker shows no key as
        // chosen.
        int current = -1;
        if (const auto& selection = model_.selection())
            current = picker_->findData(QString::fromStdString(selection->string()));
        picker_->setCurrentIndex(current);
    }
    const tavrel::KeyFile* selected = model_.selectedFile();
    // No selected file counts as not locked, which hides the link. Its old text may stay behind,
    // unseen, until a locked key is selected again.
    const bool locked = selected && !model_.opened().count(selected->id());
    unlockLink_->setVisible(any && locked);
    if (locked)
        unlockLink_->setText(QStringLiteral("Unlock “%1” in the window…").arg(QString::fromStdU16String(selected->name())));
    refreshEnabled();
    fitHeight();
}

// These three need an open key; the other actions stay enabled. As the state sits on the QAction,
// a menu holding the same actions shows it too.
void MenuBarPanel::refreshEnabled() {
    const bool open = model_.openKey() != nullptr;
    restoreClipboard_->setEnabled(open);
    swapFile_->setEnabled(open);
    restoreFile_->setEnabled(open);
}

// An absent message hides the line and gives its space back through fitHeight(); a present but
// empty one would still take up a line.
void MenuBarPanel::refreshMessage() {
    const std::optional<QString>& message = model_.menuBarMessage();
    message_->setVisible(message.has_value());
    message_->setText(message.value_or(QString()));
    fitHeight();
}

// The text appears when the setting is on and the host reports the hot key as usable. The
// setting's signal is connected in the constructor, but a change in availability has to be
// announced by calling this method.
void MenuBarPanel::refreshShortcut() {
    const bool on = model_.settings().menuBarShortcut() && host_.hotKeyAvailable();
    if (MenuRow* restore = row(restoreClipboard_)) restore->setShortcutText(on ? std::optional(hotKeyText()) : std::nullopt);
}

void MenuBarPanel::swapFile() { fileAction(AppModel::Tab::swap); }
void MenuBarPanel::restoreFile() { fileAction(AppModel::Tab::restore); }

// Both file rows end here and differ in the target tab alone. The panel is the timer's context, so
// if it is destroyed within the 250 ms, the call is dropped.
void MenuBarPanel::fileAction(AppModel::Tab target) {
    host_.openMainWindow();
    // The dialog waits for the window to come forward. A key locked meanwhile means no dialog;
    // the intake takes the key once more after the dialog, which runs its own event loop.
    QTimer::singleShot(fileActionDelayMs, this, [this, target] {
        if (!model_.openKey()) return;
        host_.takeFile(target);
    });
}

// The message is set on the model, whose signal brings it back to refreshMessage(), and it appears
// even if no key was open.
void MenuBarPanel::lockAllFromMenuBar() {
    model_.lockAll();
    model_.setMenuBarMessage(QStringLiteral("All keys are locked."));
}

}  // namespace corvane
