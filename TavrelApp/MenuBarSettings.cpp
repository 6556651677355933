/*
 * Builds the tray settings form and the window around it. A click stores the new value, calls the
 * sync callback and refreshes the form, while changes from the settings object or the hot key go
 * straight to refresh(). That method derives the boxes and notes from the current state each time,
 * so it can be run repeatedly without side effects on the settings.
 */
#include "TavrelApp/MenuBarSettings.hpp"

#include "TavrelApp/MenuRow.hpp"
#include "TavrelApp/Settings.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(captionFont(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(label->palette()));
    label->setPalette(palette);
    return label;
}

}  // namespace

// Both callbacks may be empty: without `sync` a click is stored and shown but nothing further is
// called, and without `trayAvailable` the tray note stays hidden.
MenuBarSettings::MenuBarSettings(Settings& settings, GlobalHotKey& hotKey, std::function<void()> sync,
                                 std::function<bool()> trayAvailable, QWidget* parent)
    : QWidget(parent), settings_(settings), hotKey_(hotKey), sync_(std::move(sync)),
      trayAvailable_(std::move(trayAvailable)) {
    setObjectName(QStringLiteral("menuBarSettings"));
    setFixedWidth(formWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);

    show_ = new QCheckBox(QStringLiteral("Show in system tray"), this);
    layout->addWidget(show_);
    auto* explanation = note(QStringLiteral("Restore copied text, pick a key, or swap a file from the system tray. "
                                            "The app keeps running there when its window is closed."),
                             this);
    explanation->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(explanation);
    trayNote_ = note(noTrayText(), this);
    trayNote_->setObjectName(QStringLiteral("trayNote"));
    trayNote_->setContentsMargins(24, 0, 0, 0);
    // Drops the dimmed colour that note() has set, so this note reads in the normal text colour it
    // inherits.
    trayNote_->setPalette(QPalette());
    trayNote_->setForegroundRole(QPalette::WindowText);
    layout->addWidget(trayNote_);
    layout->addSpacing(10);

    shortcut_ = new QCheckBox(GlobalHotKey::chordText() + QStringLiteral(" restores the clipboard from any app"), this);
    layout->addWidget(shortcut_);
    hotKeyNote_ = note(QString(), this);
    hotKeyNote_->setObjectName(QStringLiteral("hotKeyNote"));
    hotKeyNote_->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(hotKeyNote_);
    layout->addStretch(1);

    // Only the user's changes sync: `clicked` is not sent when refresh() sets a value.
    connect(show_, &QCheckBox::clicked, this, [this](bool on) {
        // Stored before syncing, so the callback finds the new value; refreshed afterwards,
        // because syncing may change the hot key's state.
        settings_.setShowInMenuBar(on);
        if (sync_) sync_();
        refresh();
    });
    connect(shortcut_, &QCheckBox::clicked, this, [this](bool on) {
        settings_.setMenuBarShortcut(on);
        if (sync_) sync_();
        refresh();
    });
    connect(&settings_, &Settings::changed, this, &MenuBarSettings::refresh);
    connect(&hotKey_, &GlobalHotKey::stateChanged, this, &MenuBarSettings::refresh);
    refresh();
}

void MenuBarSettings::refresh() {
    {
        // setChecked() emits toggled, so both boxes are silenced while they take over the stored
        // values.
        const QSignalBlocker showBlocker(show_), shortcutBlocker(shortcut_);
        show_->setChecked(settings_.showInMenuBar());
        shortcut_->setChecked(settings_.menuBarShortcut());
    }
    // The hot-key switch keeps its value while the tray is off.
    shortcut_->setEnabled(show_->isChecked());
    trayNote_->setVisible(trayAvailable_ && !trayAvailable_());
    // An unavailable hot key is reported whatever the switches say. A refusal is reported when
    // both switches are on: with the tray box off, a refused key gives an empty text and the note
    // is hidden.
    QString hotKeyText;
    if (!GlobalHotKey::availableHere()) hotKeyText = unavailableText();
    else if (hotKey_.state() == GlobalHotKey::State::refused && settings_.showInMenuBar() && settings_.menuBarShortcut())
        hotKeyText = refusedText();
    hotKeyNote_->setText(hotKeyText);
    hotKeyNote_->setVisible(!hotKeyText.isEmpty());
    // The width is fixed, so this adapts the height to the notes now showing.
    adjustSize();
}

// Adding the form to the layout makes it a child of the window, which then owns and deletes it;
// the caller must not delete it separately. SetFixedSize ties the window to the form's size hint,
// so it follows when a note appears or goes.
std::unique_ptr<QWidget> makeSettingsWindow(MenuBarSettings* form) {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Corvane Settings"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(form);
    return window;
}

}  // namespace corvane
