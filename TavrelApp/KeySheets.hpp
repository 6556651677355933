#pragma once
// The three sheets that act on project keys, each a window-modal dialog over the main window that
// checks its input as the user types and hands it to one model operation.

#include "TavrelApp/AppModel.hpp"

#include <QDialog>
#include <QFuture>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace corvane {

class RevealableSecureField;

// What keeps a new passphrase and its confirmation from being used, or nothing. Strength first,
// so a short passphrase never shows the mismatch; equal means canonically equal (NFC).
std::optional<QString> newPassphraseProblem(const QString& passphrase, const QString& confirm);

// The frame the sheets share: title, content, and a button row with a progress indicator,
// "Cancel" (Escape) and the confirm button (Return).
class KeySheet : public QDialog {
    Q_OBJECT
public:
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* spinner() const { return spinner_; }
    bool working() const { return working_; }

protected:
    KeySheet(AppModel& app, const QString& title, int spacing, int width, const QString& confirmTitle,
             bool withSpinner, QWidget* parent);
    void addItem(QWidget* item);
    // Adds the button row; call once the content is in.
    void finishLayout();
    void setWorking(bool on);
    // Enables the confirm button from the subclass's checks.
    virtual bool canConfirm() const = 0;
    virtual void confirmed() = 0;
    void refresh();
    void fitHeight();
    void showEvent(QShowEvent* event) override;
    // Runs when the operation finished: closes the sheet unless it already closed.
    void finishWork();

    AppModel& app_;

private:
    QVBoxLayout* stack_;
    QProgressBar* spinner_ = nullptr;
    QPushButton* cancel_;
    QPushButton* confirm_;
    bool working_ = false;
};

class NewKeySheet final : public KeySheet {
    Q_OBJECT
public:
    explicit NewKeySheet(AppModel& app, QWidget* parent = nullptr);
    ~NewKeySheet() override;

    QLineEdit* nameField() const { return name_; }
    QRadioButton* keyringOption() const { return keyring_; }
    QRadioButton* passphraseOption() const { return passphraseOption_; }
    RevealableSecureField* passphraseField() const { return passphrase_; }
    RevealableSecureField* confirmField() const { return confirm_; }
    QLabel* problemLabel() const { return problem_; }
    std::optional<QString> passphraseProblem() const;

    void done(int result) override;

protected:
    bool canConfirm() const override;
    void confirmed() override;

private:
    void update();

    QLineEdit* name_;
    QRadioButton* keyring_;
    QRadioButton* passphraseOption_;
    QWidget* passphraseItems_;
    RevealableSecureField* passphrase_;
    RevealableSecureField* confirm_;
    QLabel* problem_;
};

class ExportSheet final : public KeySheet {
    Q_OBJECT
public:
    ExportSheet(AppModel& app, const tavrel::UUID& id, QWidget* parent = nullptr);
    ~ExportSheet() override;

    const tavrel::UUID& keyID() const { return id_; }
    RevealableSecureField* passphraseField() const { return passphrase_; }
    RevealableSecureField* confirmField() const { return confirm_; }
    QLabel* problemLabel() const { return problem_; }
    std::optional<QString> passphraseProblem() const;

    // Closing while the copy's key is derived stops the export before its save dialog.
    void done(int result) override;

protected:
    bool canConfirm() const override;
    void confirmed() override;

private:
    void update();

    tavrel::UUID id_;
    RevealableSecureField* passphrase_;
    RevealableSecureField* confirm_;
    QLabel* problem_;
    QFuture<void> export_;
};

class RenameSheet final : public KeySheet {
    Q_OBJECT
public:
    // The field starts with the open key's name, or empty when the key is locked.
    RenameSheet(AppModel& app, const tavrel::UUID& id, QWidget* parent = nullptr);

    const tavrel::UUID& keyID() const { return id_; }
    QLineEdit* nameField() const { return name_; }

protected:
    bool canConfirm() const override;
    void confirmed() override;

private:
    tavrel::UUID id_;
    QLineEdit* name_;
};

// The sheet for a model sheet value.
KeySheet* makeKeySheet(AppModel& app, const AppModel::Sheet& sheet, QWidget* parent);

}  // namespace corvane
