#pragma once
// An X server of the test's own: Xvfb picks a free display and reports it (-displayfd), so
// tests that run side by side never share one.

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <optional>

namespace quillmoor::test {

class Xvfb {
public:
    Xvfb() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) return;
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start();
        if (!server_.waitForStarted(10000)) return;
        QByteArray line;
        while (!line.contains('\n') && server_.waitForReadyRead(15000)) line += server_.readAllStandardOutput();
        bool ok = false;
        const int number = line.trimmed().toInt(&ok);
        if (ok) display_ = QStringLiteral(":%1").arg(number);
    }
    ~Xvfb() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished(2000);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", or nothing when Xvfb is missing or did not start.
    const std::optional<QString>& display() const { return display_; }

private:
    QProcess server_;
    std::optional<QString> display_;
};

}  // namespace quillmoor::test
