#include "TavrelApp/RevealableSecureField.hpp"

#include "TavrelApp/ShellIcons.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace corvane {

namespace {

// Filled with the same length of spaces first, so the edit's old buffer does not keep the text.
void overwrite(QLineEdit* edit) {
    const QSignalBlocker quiet(edit);
    edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
    edit->clear();
}

}  // namespace

RevealableSecureField::RevealableSecureField(const QString& title, const QString& what, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)), what_(what) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    edit_->setPlaceholderText(title);
    edit_->setAccessibleName(title);
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setClearButtonEnabled(false);
    setFocusProxy(edit_);
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::NoFocus);  // pressing it leaves the focus where it is
    button_->setFixedWidth(18);
    button_->setIconSize(QSize(16, 16));
    button_->setCursor(Qt::ArrowCursor);
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    connect(edit_, &QLineEdit::textChanged, this, &RevealableSecureField::textChanged);
    connect(edit_, &QLineEdit::returnPressed, this, &RevealableSecureField::submitted);
    connect(button_, &QToolButton::clicked, this, &RevealableSecureField::toggle);
    showState();
}

RevealableSecureField::~RevealableSecureField() { overwrite(edit_); }

QString RevealableSecureField::text() const { return edit_->text(); }

void RevealableSecureField::setText(const QString& text) {
    if (edit_->text() != text) edit_->setText(text);
}

void RevealableSecureField::clear() {
    overwrite(edit_);
    emit textChanged(QString());
}

void RevealableSecureField::focusField() { edit_->setFocus(Qt::OtherFocusReason); }

void RevealableSecureField::toggle() {
    // One edit changes its echo mode, so the focus it had stays with it and typing goes on.
    revealed_ = !revealed_;
    edit_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    showState();
}

void RevealableSecureField::showState() {
    // Changing the echo mode resets the hints: neither kind offers the text to prediction or a
    // history, and the readable kind corrects nothing.
    edit_->setInputMethodHints(edit_->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    const QString tip = (revealed_ ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + what_;
    button_->setToolTip(tip);
    button_->setAccessibleName(tip);
    button_->setIcon(shellIcon(revealed_ ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                               palette().color(QPalette::PlaceholderText)));
}

void RevealableSecureField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) showState();
}

}  // namespace corvane
