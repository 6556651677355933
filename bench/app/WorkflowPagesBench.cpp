// The review, done and restore pages on large inputs:
// - the review page taking a scan of about 20,000 values (target under 200 ms) and Leave All
//   over its names (target under 100 ms);
// - the done page built for a 100,000-row outcome (target under 100 ms) and all its rows copied
//   as a Markdown table (target under 1 s);
// - the restore intake (read, open, restore, samples) of a swapped 100,000-row sheet and of one
//   without stand-ins.
//
// Usage: bench_WorkflowPages

#include "TavrelApp/DoneStep.hpp"
#include "TavrelApp/RestoreIntake.hpp"
#include "TavrelApp/RestoreSession.hpp"
#include "TavrelApp/ReviewModel.hpp"
#include "TavrelApp/ReviewStep.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"

#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/swap/Scrubber.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

class BenchHost final : public corvane::SessionHost, public corvane::FilePrompter, public corvane::Clipboard {
public:
    explicit BenchHost(tavrel::ProjectKey key) : key_(std::move(key)) {}
    const tavrel::ProjectKey* openKey() const override { return &key_; }
    void persist(const tavrel::ProjectKey&) override {}
    void problem(const QString&, const QString&) override {}
    void setTab(corvane::AppTab) override {}
    corvane::FilePrompter& prompter() override { return *this; }
    corvane::Clipboard& clipboard() override { return *this; }
    std::optional<QString> chooseOpen(const Open&) override { return std::nullopt; }
    std::optional<QString> chooseSave(const Save&) override { return std::nullopt; }
    QString text() const override { return text_; }
    bool setText(const QString& text) override {
        text_ = text;
        return true;
    }

private:
    tavrel::ProjectKey key_;
    QString text_;
};

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

template <typename Pred>
void runUntil(Pred done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

std::string people(int rows) {
    static const char* first[] = {"Jane", "John", "Mary", "Robert", "Linda", "Ana", "Wei", "Fatima", "Carlos", "Grace",
                                  "Omar", "Ingrid", "Tariq", "Mei", "Pavel", "Nora", "Kofi", "Lena", "Diego", "Hana"};
    std::string csv = "Name,Email,Amount\n";
    for (int r = 0; r < rows; ++r) {
        const std::string name = std::string(first[r % 20]) + " " + first[(r / 20) % 20] + "son";
        csv += name + "," + first[r % 20] + "." + std::to_string(r) + "@mail.example.com," + std::to_string(r * 7) + "\n";
    }
    return csv;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchHost host(tavrel::ProjectKey(u"Bench", tavrel::UUID::random(), tavrel::Date{}));

    // ---- Review ----
    {
        corvane::SwapSession session;
        session.load(tavrel::Spreadsheet(people(20000), u"people.csv"), *host.openKey());
        runUntil([&] { return !session.scanning() && session.scan(); });
        std::printf("review: %zu values found\n", session.scan()->items.size());
        session.setStep(corvane::SwapSession::Step::review);
        QElapsedTimer t;
        t.start();
        corvane::ReviewStep page(host, session);
        page.resize(1000, 700);
        page.show();
        QCoreApplication::processEvents();
        std::printf("review page takes the scan: %.1f ms (target < 200)\n", ms(t));
        t.restart();
        page.leaveAll(int(tavrel::ValueKind::name));
        QCoreApplication::processEvents();
        std::printf("Leave All over %zu names: %.1f ms (target < 100)\n",
                    page.model()->idsOf(tavrel::ValueKind::name).size(), ms(t));
    }

    // ---- Done ----
    {
        corvane::SwapSession session;
        corvane::SwapSession::Outcome outcome;
        outcome.savedAs = QStringLiteral("people (stand-ins).csv");
        outcome.headerRow = true;
        outcome.replaced = 100000;
        outcome.after.push_back({QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Amount")});
        for (int r = 0; r < 100000; ++r)
            outcome.after.push_back({QStringLiteral("Maren Holt %1").arg(r), QStringLiteral("m%1@example.org").arg(r),
                                     QString::number(r * 7)});
        outcome.before = outcome.after.mid(0, 7);
        session.setOutcome(std::move(outcome));
        QElapsedTimer t;
        t.start();
        corvane::DoneStep page(host, session);
        page.resize(1000, 700);
        page.show();
        QCoreApplication::processEvents();
        std::printf("done page for 100,000 rows: %.1f ms (target < 100)\n", ms(t));
        t.restart();
        page.copyAll();
        std::printf("copy all 100,000 rows as Markdown: %.1f ms (target < 1000), %lld characters\n", ms(t),
                    qlonglong(host.text().size()));
    }

    // ---- Restore intake ----
    {
        QTemporaryDir dir;
        const tavrel::Spreadsheet original(people(100000), u"people.csv");
        tavrel::ProjectKey key = *host.openKey();
        const tavrel::Scan scan = tavrel::Scrubber::scan(original, key, {}, "en_US");
        const tavrel::Scrubber::Written swapped = tavrel::Scrubber::apply(scan, original, {}, key);
        const struct {
            const char* label;
            QString name;
            std::string bytes;
        } files[] = {{"swapped", QStringLiteral("people (stand-ins).csv"), swapped.data},
                     {"without stand-ins", QStringLiteral("people.csv"), people(100000)}};
        for (const auto& file : files) {
            const QString path = dir.filePath(file.name);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes.data(), qint64(file.bytes.size())) < 0) return 1;
            out.close();
            corvane::RestoreSession session;
            QElapsedTimer t;
            t.start();
            QFuture<void> intake = corvane::openFileForRestore(path, session, key);
            runUntil([&] { return intake.isFinished() && !session.busy(); });
            std::printf("restore intake, 100,000 rows %s: %.1f ms, %lld restored, %zu samples\n", file.label, ms(t),
                        session.ready() ? qlonglong(session.ready()->count) : -1LL,
                        session.ready() ? session.ready()->sample.size() : 0);
        }
    }
    return 0;
}
