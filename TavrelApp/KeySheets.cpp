/*
 * Builds the dialogs for making, exporting and renaming a key on one shared frame. Each edit leads
 * to refresh(), which asks the subclass's canConfirm() whether the button may be pressed and then
 * refits the height; a click goes to confirmed(), which calls the model. Making and exporting run
 * asynchronously: setWorking() blocks a second start, and finishWork() closes the sheet once the
 * operation ends. A subclass constructor adds its content first and then calls finishLayout(). The
 * sheets with passphrases clear those fields in done(), whichever way they close.
 */
#include "TavrelApp/KeySheets.hpp"
#include "TavrelApp/Continuation.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/RevealableSecureField.hpp"
#include "TavrelApp/ShellStyle.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

const QString mismatch = QStringLiteral("The passphrases don’t match.");

// The text is set as plain text, so characters such as "<" in a message appear literally instead
// of being read as markup.
QLabel* cautionMessage(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    applyTextStyle(label, ShellText::callout);
    paintInTone(label, Tone::caution);
    return label;
}

// Trimmed of the Unicode space separators and tabs only: a name of line breaks is still a name.
bool isBlankLine(const QString& text) {
    for (QChar c : text)
        if (c != QLatin1Char('\t') && c.category() != QChar::Separator_Space) return false;
    // Empty text also ends here, since the loop never runs, and so counts as blank.
    return true;
}

}  // namespace

std::optional<QString> newPassphraseProblem(const QString& passphrase, const QString& confirm) {
    std::u16string copy = passphrase.toStdU16String();
    const std::optional<std::u16string> weak = tavrel::KeyFile::passphraseProblem(copy);
    // The size is in bytes, two for each char16_t: a copy of 12 units clears 24 bytes. It happens
    // before either return below, so a weak passphrase's copy is wiped too.
    tavrel::crypto::wipe(copy.data(), copy.size() * sizeof(char16_t));
    if (weak) return QString::fromStdU16String(*weak);
    // Normalizing both sides lets "é" typed as one character match "e" followed by a combining
    // accent.
    if (passphrase.normalized(QString::NormalizationForm_C) != confirm.normalized(QString::NormalizationForm_C))
        return mismatch;
    return std::nullopt;
}

// ---- The shared frame ----

KeySheet::KeySheet(AppModel& app, const QString& title, int spacing, int width, const QString& confirmTitle,
                   bool withSpinner, QWidget* parent)
    : QDialog(parent), app_(app), stack_(new QVBoxLayout(this)), cancel_(new QPushButton(QStringLiteral("Cancel"))),
      confirm_(new QPushButton(confirmTitle)) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    stack_->setContentsMargins(24, 24, 24, 24);
    stack_->setSpacing(spacing);
    addItem(makeTitle(title, ShellText::title2, this));
    // The spinner is only created here; finishLayout() places it in the button row. Sheets without
    // one keep spinner_ null, which is why each later use tests it.
    if (withSpinner) {
        spinner_ = makeSpinner(this);
        spinner_->hide();
    }
    // Dialog buttons are auto-default unless told otherwise, and a focused one would then take
    // Return. With that off for both, Return stays with the confirm button.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    confirm_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The check is repeated at the click, so confirmed() runs only on input that passes at that
    // moment, whatever state the button was last given.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (canConfirm()) confirmed();
    });
}

void KeySheet::addItem(QWidget* item) { stack_->addWidget(item); }

// Must be called from the subclass constructor, after its fields exist: refresh() calls
// canConfirm(), which is pure virtual here and reads those fields in the subclasses.
void KeySheet::finishLayout() {
    auto* row = new QHBoxLayout;
    if (spinner_) row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(confirm_);
    stack_->addLayout(row);
    refresh();
}

// Goes through refresh() because both the button's state and the sheet's height can depend on
// whether work is running.
void KeySheet::setWorking(bool on) {
    working_ = on;
    if (spinner_) spinner_->setVisible(on);
    refresh();
}

// The button needs both conditions: valid input and no operation under way. Call this after any
// change to text or visibility, since it also refits the height.
void KeySheet::refresh() {
    confirm_->setEnabled(!working_ && canConfirm());
    fitHeight();
}

void KeySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitHeight();
}

void KeySheet::fitHeight() {
    // The width is fixed; the height follows what is shown, wrapped at that width, in the
    // fonts the style gives once polished.
    ensurePolished();
    // Drops the cached size hints, so labels that were just hidden, shown or given new text are
    // measured afresh.
    stack_->invalidate();
    stack_->activate();
    // Wrapped labels make the height depend on the width, and the plain size hint would not
    // reflect the fixed width.
    const int height = stack_->hasHeightForWidth() ? stack_->totalHeightForWidth(width())
                                                   : stack_->totalSizeHint().height();
    if (height > 0) setFixedHeight(height);
}

// Work is marked as finished first. The visibility test keeps a sheet that was dismissed meanwhile
// from running done() a second time through accept().
void KeySheet::finishWork() {
    setWorking(false);
    if (isVisible()) accept();
}

// ---- New key ----

NewKeySheet::NewKeySheet(AppModel& app, QWidget* parent)
    : KeySheet(app, QStringLiteral("New Project Key"), 16, 480, QStringLiteral("Make Key"), true, parent),
      name_(new QLineEdit(this)),
      keyring_(new QRadioButton(QStringLiteral("The system keyring on this computer (opens by itself)"), this)),
      passphraseOption_(new QRadioButton(QStringLiteral("A passphrase (works on another computer after export)"), this)),
      passphraseItems_(new QWidget(this)),
      passphrase_(new RevealableSecureField(QStringLiteral("Passphrase"), QStringLiteral("password"), passphraseItems_)),
      confirm_(new RevealableSecureField(QStringLiteral("Confirm passphrase"), QStringLiteral("password"), passphraseItems_)),
      problem_(cautionMessage(passphraseItems_)) {
    addItem(makeSecondaryText(QStringLiteral("Use one key for every file about the same people, so each person gets "
                                             "the same stand-in everywhere and every file can be restored."),
                              this));

    auto* form = new QWidget(this);
    auto* fields = new QFormLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setLabelAlignment(Qt::AlignRight);
    name_->setPlaceholderText(QStringLiteral("Spring customer survey"));
    name_->setAccessibleName(QStringLiteral("Name"));
    fields->addRow(QStringLiteral("Name:"), name_);
    addItem(form);
    // The choices are long: they stand under their label, not beside it.
    auto* options = new QWidget(this);
    auto* optionStack = new QVBoxLayout(options);
    optionStack->setContentsMargins(0, 0, 0, 0);
    optionStack->setSpacing(6);
    optionStack->addWidget(new QLabel(QStringLiteral("Protect it with:"), options));
    for (QRadioButton* option : {keyring_, passphraseOption_}) {
        auto* indented = new QHBoxLayout;
        indented->setContentsMargins(12, 0, 0, 0);
        indented->addWidget(option);
        optionStack->addLayout(indented);
    }
    // The group makes the two choices exclusive whatever widget they end up parented to.
    auto* group = new QButtonGroup(this);
    group->addButton(keyring_);
    group->addButton(passphraseOption_);
    keyring_->setChecked(true);
    options->setAccessibleName(QStringLiteral("Protect it with"));
    addItem(options);

    auto* items = new QVBoxLayout(passphraseItems_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);
    items->addWidget(passphrase_);
    // This confirm_ is the repeated passphrase field. The frame's button has the same name but is
    // private to KeySheet and reached through confirmButton().
    items->addWidget(confirm_);
    auto* note = makeSecondaryText(QStringLiteral("There’s no way to recover a forgotten passphrase, and without the "
                                                  "key a swapped file can’t be restored."),
                                   passphraseItems_);
    applyTextStyle(note, ShellText::callout);
    items->addWidget(note);
    items->addWidget(problem_);
    addItem(passphraseItems_);
    finishLayout();

    connect(name_, &QLineEdit::textChanged, this, [this] { update(); });
    // One connection covers both choices: picking the keyring option switches this one off, which
    // also emits toggled.
    connect(passphraseOption_, &QRadioButton::toggled, this, [this] { update(); });
    connect(passphrase_, &RevealableSecureField::textChanged, this, [this] { update(); });
    connect(confirm_, &RevealableSecureField::textChanged, this, [this] { update(); });
    // Sets the first state by hand, since the keyring option was checked before the connections
    // were made. It hides the passphrase fields and shrinks the sheet to fit.
    update();
}

NewKeySheet::~NewKeySheet() = default;

// With the keyring chosen there is never a problem, even if unusable text remains in the hidden
// passphrase fields.
std::optional<QString> NewKeySheet::passphraseProblem() const {
    if (!passphraseOption_->isChecked()) return std::nullopt;
    return newPassphraseProblem(passphrase_->text(), confirm_->text());
}

// The name is not checked, so an empty one does not block the button.
bool NewKeySheet::canConfirm() const { return !passphraseProblem(); }

void NewKeySheet::update() {
    const bool usePassphrase = passphraseOption_->isChecked();
    // Hidden, not cleared: switching back shows what was typed.
    passphraseItems_->setVisible(usePassphrase);
    const std::optional<QString> problem = passphraseProblem();
    problem_->setText(problem.value_or(QString()));
    // An untouched sheet shows no complaint: while the passphrase is empty the message stays
    // hidden, although the problem still keeps the button disabled.
    problem_->setVisible(problem && !passphrase_->text().isEmpty());
    refresh();
}

void NewKeySheet::confirmed() {
    if (working()) return;
    setWorking(true);
    const QString name = name_->text();
    // No value stands for the keyring choice, so text left in the hidden fields is not passed on.
    const std::optional<QString> passphrase =
        passphraseOption_->isChecked() ? std::optional(passphrase_->text()) : std::nullopt;
    // The key is made even when the sheet closes meanwhile; only the closing is this sheet's.
    thenOn(app_.createKey(name, passphrase), this, [this] { finishWork(); });
}

// Accept, Cancel and Escape all arrive here, so this one override clears both fields for every
// outcome.
void NewKeySheet::done(int result) {
    passphrase_->clear();
    confirm_->clear();
    KeySheet::done(result);
}

// ---- Export ----

ExportSheet::ExportSheet(AppModel& app, const tavrel::UUID& id, QWidget* parent)
    : KeySheet(app, QStringLiteral("Export Key"), 14, 440, QStringLiteral("Export…"), true, parent),
      id_(id),
      passphrase_(new RevealableSecureField(QStringLiteral("Passphrase for the copy"), QStringLiteral("password"), this)),
      confirm_(new RevealableSecureField(QStringLiteral("Confirm passphrase"), QStringLiteral("password"), this)),
      problem_(cautionMessage(this)) {
    addItem(makeSecondaryText(QStringLiteral("The exported copy opens with a passphrase, so you can keep it as a "
                                             "backup or use it on another computer. Your key here keeps opening "
                                             "with the system keyring."),
                              this));
    addItem(passphrase_);
    addItem(confirm_);
    addItem(problem_);
    finishLayout();
    connect(passphrase_, &RevealableSecureField::textChanged, this, [this] { update(); });
    connect(confirm_, &RevealableSecureField::textChanged, this, [this] { update(); });
    update();
}

// Covers a sheet destroyed without passing through done(), for example along with its parent.
ExportSheet::~ExportSheet() {
    if (export_.isRunning()) export_.cancel();
}

std::optional<QString> ExportSheet::passphraseProblem() const {
    return newPassphraseProblem(passphrase_->text(), confirm_->text());
}

// Unlike a new key, a copy has no keyring choice, so a usable passphrase is required every time.
bool ExportSheet::canConfirm() const { return !passphraseProblem(); }

void ExportSheet::update() {
    const std::optional<QString> problem = passphraseProblem();
    problem_->setText(problem.value_or(QString()));
    problem_->setVisible(problem && !passphrase_->text().isEmpty());
    refresh();
}

void ExportSheet::confirmed() {
    if (working()) return;
    setWorking(true);
    // The future is kept as a member so that done() and the destructor can cancel an export still
    // under way.
    export_ = app_.exportKey(id_, passphrase_->text());
    thenOn(export_, this, [this] { finishWork(); });
}

// A successful export also ends here, through finishWork() and accept(), but it is no longer
// running by then and is not cancelled.
void ExportSheet::done(int result) {
    // A user who cancels does not expect a save dialog to follow.
    if (export_.isRunning()) export_.cancel();
    passphrase_->clear();
    confirm_->clear();
    KeySheet::done(result);
}

// ---- Rename ----

RenameSheet::RenameSheet(AppModel& app, const tavrel::UUID& id, QWidget* parent)
    : KeySheet(app, QStringLiteral("Rename Key"), 14, 380, QStringLiteral("Rename"), false, parent),
      id_(id),
      name_(new QLineEdit(this)) {
    name_->setAccessibleName(QStringLiteral("Name"));
    // openKey() gives a null pointer for a key that isn't open; the field then stays empty and the
    // confirm button starts disabled.
    if (std::shared_ptr<const tavrel::ProjectKey> key = app.openKey(id))
        name_->setText(QString::fromStdU16String(key->name()));
    auto* form = new QWidget(this);
    auto* fields = new QFormLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(QStringLiteral("Name:"), name_);
    addItem(form);
    finishLayout();
    connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
}

bool RenameSheet::canConfirm() const { return !isBlankLine(name_->text()); }

// Closes at once, with no working state, which is why this sheet is built without a spinner. The
// name is handed over as typed, including any spaces around it.
void RenameSheet::confirmed() {
    app_.rename(id_, name_->text());
    accept();
}

// The new key case leaves the switch for the final return, so a sheet comes back for every kind.
// The parent, when given, owns the result.
KeySheet* makeKeySheet(AppModel& app, const AppModel::Sheet& sheet, QWidget* parent) {
    switch (sheet.kind) {
    case AppModel::Sheet::Kind::exportKey: return new ExportSheet(app, sheet.id, parent);
    case AppModel::Sheet::Kind::rename: return new RenameSheet(app, sheet.id, parent);
    case AppModel::Sheet::Kind::newKey: break;
    }
    return new NewKeySheet(app, parent);
}

}  // namespace corvane
