#pragma once
// The drop target with a choose button, shared by the start screen and the Restore tab. A drag
// whose first URL is a local file is taken; nothing is ever fetched from elsewhere.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

class FilePrompter;

class DropZone final : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& path)>;

    DropZone(QString title, bool pdf, QString detail, QString button, FilePrompter* prompter, Open open,
             QWidget* parent = nullptr);

    bool targeted() const { return targeted_; }
    QPushButton* button() const { return button_; }
    QLabel* caption() const { return caption_; }
    // What the choose button asks the dialog.
    QString chooseMessage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool on);

    bool pdf_;
    FilePrompter* prompter_;
    Open open_;
    QPushButton* button_;
    QLabel* caption_;
    bool targeted_ = false;
};

}  // namespace corvane
