/*
 * Drives the unlock screen for one locked key at a time. showKey stores the key and picks between
 * the passphrase controls and the Try Again button; unlock hands the typed text to AppModel, and
 * the result comes back through thenOn. Text edits, the model's unlockingChanged and each accepted
 * result lead to refresh, which derives the visible state from attempting_, wrongShown_ and the
 * model. The showing_ counter ties a result to the key it was started for.
 */
#include "TavrelApp/UnlockView.hpp"
#include "TavrelApp/Continuation.hpp"

#include "TavrelApp/AppModel.hpp"
#include "TavrelApp/RevealableSecureField.hpp"
#include "TavrelApp/ShellIcons.hpp"
#include "TavrelApp/ShellStyle.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// passphraseItems_ is the parent of the field, the message, the spinner and the Unlock button, so
// it must stay declared before them in the class: members are initialised in declaration order.
UnlockView::UnlockView(AppModel& app, QWidget* parent)
    : QWidget(parent), app_(app), symbol_(new QLabel(this)), title_(makeTitle({}, ShellText::title2, this)),
      note_(makeSecondaryText({}, this)), passphraseItems_(new QWidget(this)),
      field_(new RevealableSecureField(QStringLiteral("Passphrase"), QStringLiteral("password"), passphraseItems_)),
      wrong_(new QLabel(QStringLiteral("That passphrase doesn’t open this key."), passphraseItems_)),
      spinner_(makeSpinner(passphraseItems_)), unlock_(new QPushButton(QStringLiteral("Unlock"), passphraseItems_)),
      tryAgain_(new QPushButton(QStringLiteral("Try Again"), this)) {
    QVBoxLayout* stack = makeCentredColumn(this, 480, 16, 40);
    symbol_->setFixedSize(44, 44);
    stack->addWidget(symbol_, 0, Qt::AlignHCenter);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    stack->addWidget(title_);
    note_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(note_);

    auto* items = new QVBoxLayout(passphraseItems_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);
    field_->setFixedWidth(300);
    items->addWidget(field_, 0, Qt::AlignHCenter);
    QPalette red = wrong_->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
    wrong_->setPalette(red);
    applyTextStyle(wrong_, ShellText::callout);
    items->addWidget(wrong_, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(unlock_);
    unlock_->setDefault(true);
    items->addLayout(row);
    items->setAlignment(row, Qt::AlignHCenter);
    stack->addWidget(passphraseItems_, 0, Qt::AlignHCenter);
    stack->addWidget(tryAgain_, 0, Qt::AlignHCenter);

    connect(field_, &RevealableSecureField::textChanged, this, [this] { refresh(); });
    connect(field_, &RevealableSecureField::submitted, this, &UnlockView::unlock);
    connect(unlock_, &QPushButton::clicked, this, &UnlockView::unlock);
    connect(&app_, &AppModel::unlockingChanged, this, [this] { refresh(); });
    // The keyring may have been locked when the key was chosen: it can be asked again.
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        if (file_) app_.reopenWithKeyring(file_->id());
    });
    paintSymbol();
    // No key is set yet: the empty field leaves Unlock disabled and the message hidden.
    refresh();
}

void UnlockView::showKey(const tavrel::KeyFile& file) {
    const bool another = !file_ || file_->id() != file.id();
    file_ = file;
    // Showing the same id again keeps the typed text and the message, yet file_ is replaced above,
    // so a changed name still reaches the title.
    if (another) {
        ++showing_;  // an attempt still running belongs to the key shown before
        // The old attempt's callback returns early and won't reset this flag; left set, it would
        // block unlock for the new key.
        attempting_ = false;
        wrongShown_ = false;
        field_->clear();
    }
    const bool passphrase = file.protection().isPassphrase();
    title_->setText(QStringLiteral("“") + QString::fromStdU16String(file.name()) + QStringLiteral("” is locked"));
    note_->setText(passphrase ? QStringLiteral("Type its passphrase to open it. Corvane never stores the passphrase.")
                              : QStringLiteral("This key opens with the system keyring on the computer that made it."));
    // Hiding the container hides its children too, whatever refresh sets on them one by one.
    passphraseItems_->setVisible(passphrase);
    tryAgain_->setVisible(!passphrase);
    refresh();
}

void UnlockView::focusField() {
    if (file_ && file_->protection().isPassphrase()) field_->focusField();
}

void UnlockView::unlock() {
    if (!file_ || field_->text().isEmpty()) return;
    // One attempt at a time: a second Return while the key is derived starts nothing.
    if (attempting_ || app_.unlocking()) return;
    attempting_ = true;
    refresh();
    // Captured by value for comparison later: an attempt started at 1 is dropped if another key
    // has since raised showing_ to 2.
    const uint64_t showing = showing_;
    thenOn(app_.unlock(*file_, field_->text()), this, [this, showing](bool opened) {
        if (showing != showing_) return;  // another key is on screen now
        attempting_ = false;
        // After a failure the typed text stays for correction, and the message remains until the
        // next result or another key, not just until the next edit.
        wrongShown_ = !opened;
        if (opened) field_->clear();
        refresh();
    });
}

void UnlockView::refresh() {
    // The model can be unlocking without an attempt from this view, so both flags hold the button
    // back, while the spinner follows the model alone.
    const bool busy = attempting_ || app_.unlocking();
    wrong_->setVisible(wrongShown_);
    spinner_->setVisible(app_.unlocking());
    unlock_->setEnabled(!field_->text().isEmpty() && !busy);
}

// The colour is baked into the pixmap, so a palette change needs a fresh one.
void UnlockView::paintSymbol() {
    symbol_->setPixmap(shellSymbol(QStringLiteral("lock.fill"), palette().color(QPalette::PlaceholderText), 44,
                                   devicePixelRatioF()));
}

void UnlockView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paintSymbol();
}

}  // namespace corvane
