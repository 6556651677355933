#pragma once

#include "TavrelKit/key/KeyFile.hpp"

#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class AppModel;
class RevealableSecureField;

// Asks for the passphrase of the selected locked key, or says why a keyring key did not open and
// offers to try the keyring again. One view stays on screen while locked keys are chosen in turn.
class UnlockView final : public QWidget {
    Q_OBJECT
public:
    explicit UnlockView(AppModel& app, QWidget* parent = nullptr);

    // Shows this key; another key than the one shown starts with an empty field and no message.
    void showKey(const tavrel::KeyFile& file);
    const std::optional<tavrel::KeyFile>& file() const { return file_; }
    // Puts the keyboard focus into the passphrase field, when there is one.
    void focusField();
    // Starts one attempt with the typed passphrase, unless it is empty or one is running.
    void unlock();

    QLabel* titleLabel() const { return title_; }
    QLabel* noteLabel() const { return note_; }
    RevealableSecureField* passphraseField() const { return field_; }
    QLabel* wrongLabel() const { return wrong_; }
    QPushButton* unlockButton() const { return unlock_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    bool wrong() const { return wrongShown_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void paintSymbol();

    AppModel& app_;
    std::optional<tavrel::KeyFile> file_;
    bool wrongShown_ = false;
    bool attempting_ = false;
    // Tells an attempt's result which showing it belongs to.
    uint64_t showing_ = 0;

    QLabel* symbol_;
    QLabel* title_;
    QLabel* note_;
    QWidget* passphraseItems_;
    RevealableSecureField* field_;
    QLabel* wrong_;
    QProgressBar* spinner_;
    QPushButton* unlock_;
    QPushButton* tryAgain_;
};

}  // namespace corvane
