#pragma once
// The Swap mode of the main window: the page of the session's step (the start screen, or the
// PDF's reading progress while one is read; columns; review; done), the alert "The file
// couldn’t be opened" bound to the session's error, and a busy state while the session works.

#include "TavrelApp/SwapSession.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <QMessageBox>
class QStackedWidget;

namespace corvane {

class DropZone;
class PDFOpening;
class SessionHost;

class SwapView final : public QWidget {
    Q_OBJECT
public:
    // Makes the page of a step; the review and done steps register theirs.
    using PageMaker = std::function<QWidget*(SwapSession* session, SessionHost* host)>;
    static void setPageMaker(SwapSession::Step step, PageMaker maker);

    SwapView(SwapSession* session, SessionHost* host, QWidget* parent = nullptr);
    ~SwapView() override;

    QWidget* page() const { return page_; }
    DropZone* dropZone() const;
    QMessageBox* alert() const { return alert_; }
    // The start screen's three facts, in order.
    static QStringList facts();

private:
    void showPage();
    void showError();
    QWidget* makeStartScreen();
    void openFile(const QString& path);

    SwapSession* session_;
    SessionHost* host_;
    QStackedWidget* stack_;
    QWidget* page_ = nullptr;
    PDFOpening* opening_ = nullptr;
    QPointer<QMessageBox> alert_;
    QPointer<QWidget> busy_;
};

}  // namespace corvane
