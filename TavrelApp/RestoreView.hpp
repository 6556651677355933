#pragma once
// The Restore mode of an open key: a returned file restored and saved as a copy, and pasted text
// restored and copied. Everything it shows lives in the restore session, so the result and the
// pasted text survive a switch between the modes.

#include <QFuture>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QGridLayout;
class QVBoxLayout;
class QScrollArea;
class QThreadPool;

namespace corvane {

class RestoreSession;
class SessionHost;
class RoundedBox;

class RestoreView final : public QWidget {
    Q_OBJECT

public:
    RestoreView(SessionHost& host, RestoreSession& session, QWidget* parent = nullptr);
    ~RestoreView() override;

    // The intake of a dropped or chosen file, with the key open now; nothing without one.
    void openFile(const QString& path);
    // "Choose Another…": asks for a returned file and takes it in; a cancel changes nothing.
    void chooseAnother();
    // Where the intake's work runs; tests hand in their own pool.
    void setThreadPool(QThreadPool* pool) { pool_ = pool; }
    // The last intake started here, finished once the session has its result.
    const QFuture<void>& intake() const { return intake_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFileHalf(QWidget* content, QVBoxLayout* stack);
    void buildPasteHalf(QWidget* content, QVBoxLayout* stack);
    void showReady();
    void showSavedAs();
    void showError();
    void showPasted();
    void showRestored();
    void showBusy();
    void copyRestored();
    void restoreText();
    void saveCopy();

    SessionHost& host_;
    RestoreSession& session_;
    QThreadPool* pool_ = nullptr;
    QFuture<void> intake_;

    QScrollArea* scroll_ = nullptr;
    QWidget* dropZone_ = nullptr;
    QWidget* card_ = nullptr;
    QLabel* fileName_ = nullptr;
    QLabel* found_ = nullptr;
    RoundedBox* samples_ = nullptr;
    QGridLayout* sampleGrid_ = nullptr;
    QLabel* noneFound_ = nullptr;
    QWidget* saved_ = nullptr;
    QLabel* savedText_ = nullptr;
    QPushButton* save_ = nullptr;
    QPlainTextEdit* input_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
    QLabel* restoredCount_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* restore_ = nullptr;
    QPointer<QMessageBox> alert_;
    bool overrideCursor_ = false;
};

}  // namespace corvane
