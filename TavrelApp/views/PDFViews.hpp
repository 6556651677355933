#pragma once
// The two views particular to a PDF: the reading progress that fills the Swap tab while a PDF is
// read, and the notice in the columns step about words that don't show on the page, or may not.

#include <QWidget>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class SessionHost;
class SwapSession;

class PDFOpening final : public QWidget {
    Q_OBJECT
public:
    explicit PDFOpening(SwapSession* session, QWidget* parent = nullptr);
    // Shows (page, of) as the session reports it.
    void show(int64_t page, int64_t of);
    using QWidget::show;

    QProgressBar* bar() const { return bar_; }
    QLabel* text() const { return text_; }
    QPushButton* stopButton() const { return stop_; }

private:
    SwapSession* session_;
    QProgressBar* bar_;
    QLabel* text_;
    QPushButton* stop_;
};

class PDFHiddenNotice final : public QWidget {
    Q_OBJECT
public:
    PDFHiddenNotice(SwapSession* session, SessionHost* host, QWidget* parent = nullptr);
    // Reads the session's PDF again (after a choice it holds a new one); the list stays open or shut.
    void refresh();

    QWidget* hiddenRow() const { return hiddenRow_; }
    QLabel* hiddenNote() const { return hiddenNote_; }
    QPushButton* hiddenButton() const { return hiddenButton_; }
    QWidget* unsureRow() const { return unsureRow_; }
    QLabel* unsureNote() const { return unsureNote_; }
    QPushButton* leaveThemOutButton() const { return leaveOut_; }
    QPushButton* includeThemButton() const { return include_; }
    QScrollArea* list() const { return list_; }
    QPushButton* showButton() const { return showButton_; }
    bool showing() const { return showing_; }
    // The entries' texts and labels, in list order.
    QList<QPair<QString, QString>> entries() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildList();

    SwapSession* session_;
    SessionHost* host_;
    QWidget* hiddenRow_;
    QLabel* hiddenNote_;
    QPushButton* hiddenButton_;
    QWidget* unsureRow_;
    QLabel* unsureNote_;
    QButtonGroup* unsureGroup_;
    QPushButton* leaveOut_;
    QPushButton* include_;
    QScrollArea* list_;
    QWidget* listBody_ = nullptr;
    QPushButton* showButton_;
    bool showing_ = false;
};

}  // namespace corvane
