/*
 * Turns a returned file or pasted text back into real values, on one scrolling page with the file
 * half above the paste half. User actions call into the session, with the host's open key where
 * one is needed, and results come back as the session's change signals, which run methods that
 * redraw their part from the session. The widgets are a picture of the session, so a view built
 * late shows what the session already holds. Both halves must be built before a redraw method
 * runs, since those methods use the widgets without a null check.
 */
#include "TavrelApp/RestoreView.hpp"

#include "TavrelApp/AppColors.hpp"
#include "TavrelApp/CopyFiles.hpp"
#include "TavrelApp/RestoreIntake.hpp"
#include "TavrelApp/RestoreSession.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/StepStyle.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/views/DropZone.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Looks the text up in the one context "Corvane". Qt hands back the source text itself where no
// translation is installed.
QString translated(const char* text) { return QCoreApplication::translate("Corvane", text); }

// Fixed vertically but with height for width: the label takes the height its wrapped text needs at
// the width it is given, and no spare height from the layout.
QLabel* wrappingLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// One line of a sample, cut with an ellipsis where it would run past the room it gets.
class SampleLabel final : public QLabel {
public:
    // Line breaks become spaces in full_, so a value such as a two-line address stays on one row;
    // the tooltip gets the text with its breaks. The base label is given the text too, because its
    // own size hints supply the height used below.
    SampleLabel(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
        full_.replace(QLatin1Char('\n'), QLatin1Char(' '));
        setText(full_);
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Six average characters are enough for the layout to squeeze the label to. The base hint
    // would ask for the whole line, and the ellipsis would not come into play.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 6, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override {
        return {std::min(420, fontMetrics().horizontalAdvance(full_) + 2), QLabel::sizeHint().height()};
    }

protected:
    // Elides afresh from full_ at the current width, so a resize needs no new text. The base
    // paintEvent is left out, since it would draw the uncut line.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

QLabel* sampleLabel(const QString& text, Shade shade, QWidget* parent) {
    auto* label = new SampleLabel(text, parent);
    paintInShade(label, shade);
    return label;
}

}  // namespace

// Order matters here: build the widgets, connect the session, then fill the view once from the
// state the session already has.
RestoreView::RestoreView(SessionHost& host, RestoreSession& session, QWidget* parent)
    : QWidget(parent), host_(host), session_(session) {
    setObjectName(QStringLiteral("restoreView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A bar that stays put keeps the viewport's width steady, so wrapped text does not reflow when
    // a result makes the page taller.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll_);

    // The content is at most 1000 wide and centred in whatever width there is.
    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(page);
    content->setMaximumWidth(1000);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretches get what the content cannot use: in a viewport 1400 wide the content stops at
    // 1000 and 200 is left on either side.
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(22);
    buildFileHalf(content, stack);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);
    buildPasteHalf(content, stack);
    stack->addStretch(1);
    // The page was created without a parent; the scroll area takes ownership of it here.
    scroll_->setWidget(page);

    connect(&session_, &RestoreSession::readyChanged, this, &RestoreView::showReady);
    connect(&session_, &RestoreSession::savedAsChanged, this, &RestoreView::showSavedAs);
    connect(&session_, &RestoreSession::errorChanged, this, &RestoreView::showError);
    connect(&session_, &RestoreSession::pastedChanged, this, &RestoreView::showPasted);
    // Text and count have separate signals but one redraw. It reads both from the session, so it
    // can run twice for one restore without harm.
    connect(&session_, &RestoreSession::restoredTextChanged, this, &RestoreView::showRestored);
    connect(&session_, &RestoreSession::restoredCountChanged, this, &RestoreView::showRestored);
    connect(&session_, &RestoreSession::busyChanged, this, &RestoreView::showBusy);
    // Signals sent before this view existed were missed, so the state is read once by hand.
    // showSavedAs() has no call here because showReady() ends with it when there is a result.
    showReady();
    showPasted();
    showRestored();
    showBusy();
    showError();
}

// The override cursor belongs to the whole application. A view destroyed while the session is busy
// has to take its own one back, or the busy cursor would stay.
RestoreView::~RestoreView() {
    if (overrideCursor_) QApplication::restoreOverrideCursor();
}

// Builds the drop zone and the result card one below the other. showReady() later shows one of the
// two, depending on whether the session has a result.
void RestoreView::buildFileHalf(QWidget* content, QVBoxLayout* stack) {
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = new QLabel(translated("Restore a returned file"), content);
    setTextStyle(title, TextStyle::title2);
    header->addWidget(title);
    auto* description = wrappingLabel(
        translated("Drop in the CSV, Excel or Word file that came back, even if rows were sorted, added or edited. "
           "Corvane finds this key’s stand-ins in every cell or paragraph and writes a copy with the real values."),
        content);
    paintInShade(description, Shade::secondary);
    header->addWidget(description);
    stack->addLayout(header);

    // A dropped file and one chosen with the zone's button both end in openFile(). The callback
    // may hold `this`, as the zone is a descendant of this view and is destroyed with it.
    dropZone_ = new DropZone(translated("Drop a returned CSV, Excel or Word file"), false,
                             translated("The copy you sent out, or one that was edited since."), translated("Choose File…"),
                             &host_.prompter(), [this](const QString& path) { openFile(path); }, content);
    dropZone_->setObjectName(QStringLiteral("dropZone"));
    stack->addWidget(dropZone_);

    card_ = new QWidget(content);
    card_->setObjectName(QStringLiteral("resultCard"));
    auto* card = new QVBoxLayout(card_);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(12);

    auto* headerRow = new QHBoxLayout;
    auto* symbol = new SymbolLabel(QStringLiteral("doc.text"), 18, card_);
    paintInShade(symbol, Shade::secondary);
    headerRow->addWidget(symbol);
    fileName_ = new QLabel(card_);
    // A file name is arbitrary text; as plain text, something like <b> in it is shown as typed.
    fileName_->setTextFormat(Qt::PlainText);
    setTextStyle(fileName_, TextStyle::headline);
    headerRow->addWidget(fileName_);
    found_ = new QLabel(card_);
    paintInShade(found_, Shade::secondary);
    headerRow->addWidget(found_);
    headerRow->addStretch(1);
    auto* another = new QPushButton(translated("Choose Another…"), card_);
    another->setObjectName(QStringLiteral("chooseAnother"));
    connect(another, &QPushButton::clicked, this, &RestoreView::chooseAnother);
    headerRow->addWidget(another);
    card->addLayout(headerRow);

    samples_ = new RoundedBox(10, RoundedBox::Style::filled, card_);
    samples_->setObjectName(QStringLiteral("samples"));
    sampleGrid_ = new QGridLayout(samples_);
    sampleGrid_->setContentsMargins(12, 12, 12, 12);
    sampleGrid_->setHorizontalSpacing(14);
    sampleGrid_->setVerticalSpacing(6);
    // Maximum keeps the box no wider than its samples ask for, instead of stretching it over the
    // card.
    samples_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    card->addWidget(samples_);
    noneFound_ = wrappingLabel(translated("None of this key’s stand-ins are in the file. Was it swapped with a different key?"),
                               card_);
    noneFound_->setObjectName(QStringLiteral("noneFound"));
    paintInTone(noneFound_, Tone::caution);
    card->addWidget(noneFound_);

    auto* saveRow = new QHBoxLayout;
    // The label handed out through savedText_ is filled by showSavedAs() once there is a name.
    saved_ = makeSymbolText(QStringLiteral("checkmark.circle.fill"), QString(), &savedText_, card_);
    saved_->setObjectName(QStringLiteral("savedAs"));
    paintInTone(saved_, Tone::success);
    saveRow->addWidget(saved_);
    saveRow->addStretch(1);
    save_ = new QPushButton(translated("Save Restored Copy…"), card_);
    save_->setObjectName(QStringLiteral("saveRestored"));
    connect(save_, &QPushButton::clicked, this, &RestoreView::saveCopy);
    saveRow->addWidget(save_);
    card->addLayout(saveRow);
    stack->addWidget(card_);
}

// Builds two columns of equal stretch: the editor whose text is mirrored into the session, and the
// read-only result that showRestored() fills from it.
void RestoreView::buildPasteHalf(QWidget* content, QVBoxLayout* stack) {
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    auto* title = new QLabel(translated("Restore pasted text"), content);
    setTextStyle(title, TextStyle::title2);
    header->addWidget(title);
    auto* description = wrappingLabel(translated("Paste an AI’s reply, an email or notes written with stand-ins. Names, emails, "
                                         "phone numbers and street addresses come back as the real values."),
                                      content);
    paintInShade(description, Shade::secondary);
    header->addWidget(description);
    stack->addLayout(header);

    auto* editors = new QHBoxLayout;
    editors->setSpacing(14);
    auto* inputColumn = new QVBoxLayout;
    inputColumn->setSpacing(6);
    auto* inputTitle = new QLabel(translated("With stand-ins"), content);
    setTextStyle(inputTitle, TextStyle::headline);
    inputTitle->setMinimumHeight(inputTitle->sizeHint().height());
    inputColumn->addWidget(inputTitle);
    input_ = new QPlainTextEdit(content);
    input_->setObjectName(QStringLiteral("pasted"));
    input_->setAccessibleName(translated("Text with stand-ins"));
    input_->setMinimumHeight(180);
    // Tab moves on to the next control instead of putting a tab character into the text.
    input_->setTabChangesFocus(true);
    // Ctrl+Return restores from inside the editor, where a plain Return makes a new line.
    input_->installEventFilter(this);
    inputColumn->addWidget(input_);
    editors->addLayout(inputColumn, 1);

    auto* outputColumn = new QVBoxLayout;
    outputColumn->setSpacing(6);
    auto* outputHeader = new QHBoxLayout;
    auto* outputTitle = new QLabel(translated("With real values"), content);
    setTextStyle(outputTitle, TextStyle::headline);
    outputHeader->addWidget(outputTitle);
    outputHeader->addStretch(1);
    restoredCount_ = new QLabel(content);
    restoredCount_->setObjectName(QStringLiteral("restoredCount"));
    setTextStyle(restoredCount_, TextStyle::caption);
    paintInShade(restoredCount_, Shade::secondary);
    outputHeader->addWidget(restoredCount_);
    outputColumn->addLayout(outputHeader);
    output_ = new QPlainTextEdit(content);
    output_->setObjectName(QStringLiteral("restoredText"));
    output_->setAccessibleName(translated("Text with real values"));
    output_->setReadOnly(true);
    // Set after setReadOnly(), which puts its own interaction flags in place. The keyboard flag
    // lets the result be selected without a mouse.
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->setMinimumHeight(180);
    output_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    output_->setBackgroundRole(QPalette::Window);
    outputColumn->addWidget(output_);
    editors->addLayout(outputColumn, 1);
    stack->addLayout(editors);

    auto* buttons = new QHBoxLayout;
    auto* note = new QLabel(translated("Keep the restored text private: it has the real values again."), content);
    setTextStyle(note, TextStyle::callout);
    paintInShade(note, Shade::secondary);
    buttons->addWidget(note);
    buttons->addStretch(1);
    copy_ = new QPushButton(translated("Copy"), content);
    copy_->setObjectName(QStringLiteral("copyRestored"));
    connect(copy_, &QPushButton::clicked, this, &RestoreView::copyRestored);
    buttons->addWidget(copy_);
    restore_ = new QPushButton(translated("Restore Text"), content);
    restore_->setObjectName(QStringLiteral("restoreText"));
    // Used for the tooltip's wording alone. The key press itself is handled in eventFilter() and
    // keyPressEvent(), so a change of keys has to be made there too.
    const QKeySequence restoreKeys(Qt::CTRL | Qt::Key_Return);
    restore_->setToolTip(QStringLiteral("%1 (%2)").arg(translated("Restore Text"), restoreKeys.toString(QKeySequence::NativeText)));
    connect(restore_, &QPushButton::clicked, this, &RestoreView::restoreText);
    buttons->addWidget(restore_);
    stack->addLayout(buttons);

    connect(input_, &QPlainTextEdit::textChanged, this, [this] {
        // Written back only when it differs, so the session's echo does not loop.
        const QString text = input_->toPlainText();
        if (text != session_.pasted()) session_.setPasted(text);
        // Judged by the session's text, which is what restoreText() will use.
        restore_->setEnabled(!session_.pasted().isEmpty());
    });
}

// Asks the host for the key at the time of the call. Without one it returns early, leaving the
// session and intake_ as they were. pool_ may still be null here and is passed on as it is.
void RestoreView::openFile(const QString& path) {
    const tavrel::ProjectKey* key = host_.openKey();
    if (!key) return;
    intake_ = openFileForRestore(path, session_, *key, pool_);
}

void RestoreView::chooseAnother() {
    // Empty when the user cancels, and then the present result stays.
    const auto path = chooseFile(host_.prompter(), translated("Choose a returned file to restore."), false);
    if (path) openFile(*path);
}

// Repeats the condition behind the button's enabled state: no result, or one with a count of 0,
// has nothing to save. A name saved under comes back through savedAsChanged.
void RestoreView::saveCopy() {
    const auto& ready = session_.ready();
    if (!ready || ready->count == 0) return;
    session_.saveRestoredCopy(host_);
}

// Works on the session's copy of the pasted text, which the textChanged handler keeps equal to the
// editor, and not on the editor itself.
void RestoreView::restoreText() {
    const tavrel::ProjectKey* key = host_.openKey();
    if (!key || session_.pasted().isEmpty()) return;
    session_.restorePasted(*key);
}

// Takes the text from the session, because output_ shows a single space when there is no result
// and that space must not reach the clipboard.
void RestoreView::copyRestored() {
    const QString text = session_.restoredText();
    if (text.isEmpty()) return;
    if (!host_.clipboard().setText(text))
        host_.problem(translated("The text couldn’t be copied"), translated("The clipboard didn’t keep the text. Try again."));
}

void RestoreView::showReady() {
    const auto& ready = session_.ready();
    dropZone_->setVisible(!ready);
    card_->setVisible(bool(ready));
    // Rebuilt at every assignment: a result may arrive with the same name and count.
    while (QLayoutItem* item = sampleGrid_->takeAt(0)) {
        // takeAt() gives up the layout item, but deleting the item does not delete its widget, so
        // both are freed. Without the first delete the old labels would stay visible in the box.
        delete item->widget();
        delete item;
    }
    // Comes after the clearing, so no real values from an earlier result linger in the hidden
    // card.
    if (!ready) return;
    fileName_->setText(ready->fileName);
    found_->setText(translated("· %1 stand-ins found").arg(QLocale().toString(qlonglong(ready->count))));
    // The box of samples and the "none found" line exclude each other: a count of 0 shows the
    // line, anything else the box.
    samples_->setVisible(ready->count != 0);
    noneFound_->setVisible(ready->count == 0);
    int row = 0;
    // One grid row per pair: the returned text in column 0, an arrow in column 1, the restored
    // text in column 2.
    for (const auto& [returned, restored] : ready->sample) {
        sampleGrid_->addWidget(sampleLabel(returned, Shade::secondary, samples_), row, 0);
        auto* arrow = new SymbolLabel(QStringLiteral("arrow.right"), 14, samples_);
        paintInShade(arrow, Shade::tertiary);
        sampleGrid_->addWidget(arrow, row, 1);
        sampleGrid_->addWidget(sampleLabel(restored, Shade::primary, samples_), row, 2);
        ++row;
    }
    // An empty box keeps its padding.
    samples_->setMinimumSize(ready->sample.empty() ? QSize(48, 24) : QSize(0, 0));
    save_->setEnabled(ready->count != 0);
    // The "Saved" line sits in this card, so it is brought up to date together with the result it
    // belongs to.
    showSavedAs();
}

void RestoreView::showSavedAs() {
    const auto& name = session_.savedAs();
    saved_->setVisible(bool(name));
    if (name) {
        const QString text = translated("Saved “%1”").arg(*name);
        savedText_->setText(text);
        saved_->setAccessibleName(text);
    }
}

// Keeps one box at a time. A new error while the box is open replaces its text, and an error
// cleared in the session closes it.
void RestoreView::showError() {
    const auto& error = session_.error();
    if (!error) {
        if (alert_) alert_->close();
        return;
    }
    if (!alert_) {
        alert_ = new QMessageBox(QMessageBox::Warning, translated("The file couldn’t be opened"), QString(), QMessageBox::Ok,
                                 this);
        alert_->setObjectName(QStringLiteral("openAlert"));
        // The box deletes itself when closed; alert_ is a QPointer and turns null by itself, so
        // the next error builds a new box.
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        alert_->setWindowModality(Qt::WindowModal);
        alert_->setTextFormat(Qt::PlainText);
        alert_->setText(translated("The file couldn’t be opened"));
        // Dismissing the box clears the error in the session, so a view built later does not show
        // it again.
        connect(alert_, &QMessageBox::finished, this, [this] { session_.setError(std::nullopt); });
    }
    alert_->setInformativeText(*error);
    // open() returns at once, unlike exec(), so this can run from a signal or the constructor
    // without a nested event loop.
    alert_->open();
}

void RestoreView::showPasted() {
    // setPlainText() resets the cursor and the undo history. After typing, the session's text
    // already equals the editor's, and the comparison keeps the user's place.
    if (input_->toPlainText() != session_.pasted()) input_->setPlainText(session_.pasted());
    restore_->setEnabled(!session_.pasted().isEmpty());
}

void RestoreView::showRestored() {
    const QString& text = session_.restoredText();
    output_->setPlainText(text.isEmpty() ? QStringLiteral(" ") : text);
    // Follows the session's text, not the space shown in its place.
    copy_->setEnabled(!text.isEmpty());
    const auto& count = session_.restoredCount();
    // Tests whether there is a count, not its value: a restore that found nothing still shows "0
    // restored".
    restoredCount_->setVisible(bool(count));
    if (count) restoredCount_->setText(translated("%1 restored").arg(QString::number(*count)));
}

// Disabling the scroll area disables the controls inside it, so isEnabled() on the buttons is
// false too and the keyboard paths are blocked while the session is busy.
void RestoreView::showBusy() {
    const bool busy = session_.busy();
    scroll_->setEnabled(!busy);
    // Qt stacks override cursors, so pushes and pops must pair up. overrideCursor_ still has the
    // previous state here: a second busy signal in a row pushes nothing, and a second idle one
    // pops nothing.
    if (busy && !overrideCursor_) QApplication::setOverrideCursor(Qt::BusyCursor);
    if (!busy && overrideCursor_) QApplication::restoreOverrideCursor();
    overrideCursor_ = busy;
}

namespace {
// The keypad's Enter carries KeypadModifier, which is masked out so that it counts like Return.
// Other modifiers must match exactly: Ctrl+Shift+Return is not Ctrl+Return.
bool isReturn(const QKeyEvent* event, Qt::KeyboardModifiers modifiers) {
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
           (event->modifiers() & ~Qt::KeypadModifier) == modifiers;
}
}  // namespace

// Sees the editor's key presses before the editor does. Ctrl+Return is swallowed even while the
// button is disabled, so the editor does not act on it.
bool RestoreView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress &&
        isReturn(static_cast<QKeyEvent*>(event), Qt::ControlModifier)) {
        if (restore_->isEnabled()) restoreText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Receives the keys that the focused child did not use. Ctrl+Return therefore works outside the
// editor as well.
void RestoreView::keyPressEvent(QKeyEvent* event) {
    if (isReturn(event, Qt::ControlModifier)) {
        if (restore_->isEnabled()) restoreText();
        event->accept();
        return;
    }
    // Return presses the save button while it is there and enabled.
    if (isReturn(event, Qt::NoModifier)) {
        // A hidden card has no result to save. The key is consumed either way and goes no further
        // up.
        if (card_->isVisible() && save_->isEnabled()) saveCopy();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace corvane
