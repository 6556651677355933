#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace corvane {

// The one passphrase entry of the application: a line edit whose text is hidden until the eye
// button beside it shows it. One edit switches its echo mode, so the text, the cursor and the
// keyboard focus stay where they were when the user switches.
class RevealableSecureField final : public QWidget {
    Q_OBJECT
public:
    // `title` is the placeholder and the accessible name; `what` names the hidden text in the
    // button's tooltip ("Show password").
    RevealableSecureField(const QString& title, const QString& what = QStringLiteral("password"),
                          QWidget* parent = nullptr);
    ~RevealableSecureField() override;

    QString text() const;
    void setText(const QString& text);
    // Clears the text and wipes what the edit's buffers held of it as far as Qt lets us.
    void clear();
    bool revealed() const { return revealed_; }
    QLineEdit* edit() const { return edit_; }
    QToolButton* revealButton() const { return button_; }
    // Puts the keyboard focus into the field.
    void focusField();

signals:
    void textChanged(const QString& text);
    // Return while the field has the focus.
    void submitted();

protected:
    void changeEvent(QEvent* event) override;

private:
    void toggle();
    void showState();

    QLineEdit* edit_;
    QToolButton* button_;
    QString what_;
    bool revealed_ = false;
};

}  // namespace corvane
