#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace corvane {

// One Corvane per user: two processes would each save the same key file from their own copy
// and drop what the other added. The first start listens on a socket in the user's private
// runtime folder; a later start asks it to show its window and ends.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // `socketPath` defaults to $XDG_RUNTIME_DIR/corvane.socket (Qt's private runtime folder when
    // the variable is unset).
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // True when another instance answered and was asked to show its window.
    bool handOverToRunning(int timeoutMs = 2000);
    // Becomes the running instance; false when the socket cannot be made.
    bool listen();
    const QString& socketPath() const { return path_; }

signals:
    // A later start asked for the main window.
    void showRequested();

private:
    QString path_;
    QLocalServer* server_ = nullptr;
};

}  // namespace corvane
