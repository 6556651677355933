// The swap session on large files, as the window lives it: the longest time the main thread is
// busy (a stall) while a rescan runs, the time to apply a scan's result, and a sheet switch.
// A timer that wants to fire every millisecond measures the stalls: the longest gap between
// two of its ticks is the longest time the window could not have repainted.
//
// Usage: bench_SwapSession [customers.csv [workbook.xlsx]]
//   customers.csv: the generator's file (bench/data/generate.mjs, 100,000 rows by default);
//   without it a 100,000-row table is made here. workbook.xlsx: a workbook with a long first
//   sheet and another one (default: the 100,000-row fixture of the scrubber tests).

#include "TavrelApp/SwapIntake.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"

#include "TavrelKit/key/KeyFile.hpp"

#include <QTemporaryDir>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <random>
#include <string>

namespace {

using corvane::SwapSession;

std::string readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "can't read %s\n", qPrintable(path));
        std::exit(1);
    }
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

std::string makeTable(std::size_t rows) {
    const char* first[] = {"Jane", "John", "Mary", "Robert", "Linda", "Ana", "Wei", "Fatima", "Carlos", "Grace"};
    const char* last[] = {"Doe", "Smith", "Jones", "Garcia", "Nguyen", "Okafor", "Lee", "Novak", "Brandt", "Costa"};
    std::mt19937 rng(11);
    std::string out = "Name,Email,Phone,Notes\n";
    for (std::size_t r = 0; r < rows; ++r) {
        const char* f = first[rng() % std::size(first)];
        const char* l = last[rng() % std::size(last)];
        char line[256];
        std::snprintf(line, sizeof line, "%s %s,%s.%s%u@mail.example.com,(415) 555-%04u,\"Spoke with %s on Monday\"\n",
                      f, l, f, l, unsigned(rng() % 5000), unsigned(rng() % 3000), f);
        out += line;
    }
    return out;
}

// Ticks every millisecond and keeps the longest gap between ticks.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop() {
        tick();
        timer_.stop();
    }
    double longestMs() const { return double(longest_) / 1e6; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

template <typename Pred>
void runUntil(Pred done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// A host that seals and writes the grown key as the application does (on the pool, through its
// key saver), saves the copy where it is told, and notes when each step ends.
class BenchHost final : public corvane::SessionHost, public corvane::FilePrompter, public corvane::Clipboard {
public:
    explicit BenchHost(tavrel::ProjectKey key, QString keyPath) : key_(std::move(key)), keyPath_(std::move(keyPath)) {}
    const tavrel::ProjectKey* openKey() const override { return &key_; }
    void persist(const tavrel::ProjectKey& key) override { key_ = key; }
    KeySaver keySaver(const tavrel::UUID&) override {
        KeySaver saver;
        saver.write = [this](const tavrel::ProjectKey& key) {
            QElapsedTimer t;
            t.start();
            const tavrel::KeyFile file = tavrel::KeyFile::seal(key, tavrel::KeyFile::Protection::keyring(), secret_);
            QFile out(keyPath_);
            if (!out.open(QIODevice::WriteOnly) || out.write(file.data().data(), qint64(file.data().size())) < 0)
                std::printf("the key file could not be written\n");
            sealed = file.data().size();
            writeNs += t.nsecsElapsed();
        };
        saver.adopt = [this](const tavrel::ProjectKey& key) {
            marks.push_back({marks.empty() ? "apply and key save" : "key naming the copy and read back",
                             clock.nsecsElapsed()});
            key_ = key;
        };
        return saver;
    }
    void problem(const QString& title, const QString& message) override {
        std::printf("problem: %s: %s\n", qPrintable(title), qPrintable(message));
    }
    void setTab(corvane::AppTab) override {}
    corvane::FilePrompter& prompter() override { return *this; }
    corvane::Clipboard& clipboard() override { return *this; }
    std::optional<QString> chooseOpen(const Open&) override { return std::nullopt; }
    std::optional<QString> chooseSave(const Save&) override {
        marks.push_back({"dialog", clock.nsecsElapsed()});
        return target;
    }
    QString text() const override { return {}; }
    bool setText(const QString&) override { return true; }

    QElapsedTimer clock;
    QString target;
    std::atomic<std::size_t> sealed{0};
    std::atomic<qint64> writeNs{0};  // sealing and writing the key file, on the pool
    std::vector<std::pair<const char*, qint64>> marks;

private:
    tavrel::ProjectKey key_;
    QString keyPath_;
    tavrel::crypto::SecretBytes secret_{std::string(32, 'b')};
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::string csv = args.size() > 1 ? readAll(args[1]) : makeTable(100000);
    const QString workbookPath =
        args.size() > 2 ? args[2] : QStringLiteral(CORVANE_SOURCE_DIR "/tests/fixtures/scrubber/people.xlsx");

    tavrel::ProjectKey key(u"Bench", tavrel::UUID::random(), tavrel::Date{});
    SwapSession session;
    StallMeter meter;

    // Opening the CSV is the intake's job (on the pool); the session starts from the opened file.
    auto file = std::make_shared<const tavrel::Spreadsheet>(csv, u"customers.csv");
    std::printf("customers.csv: %lld data rows\n", static_cast<long long>(file->dataRowCount()));

    QElapsedTimer clock;
    double applyMs = 0;
    QObject::connect(&session, &SwapSession::scanChanged, [&] { clock.restart(); });
    QObject::connect(&session, &SwapSession::scanningChanged, [&] {
        if (!session.scanning()) applyMs = ms(clock);
    });

    struct Run {
        const char* what;
        std::function<void()> start;
    };
    const Run runs[] = {
        {"load and first scan", [&] { session.load(file, key); }},
        {"rescan after a column kind", [&] { session.setColumnKind({0, 0}, tavrel::ColumnKind::fullName, key); }},
        {"rescan after an extra term", [&] { session.addExtraTerm(QStringLiteral("Okafor"), tavrel::ValueKind::name, key); }},
    };
    for (const Run& run : runs) {
        QElapsedTimer total;
        total.start();
        meter.start();
        run.start();
        runUntil([&] { return !session.scanning() && session.scan(); });
        meter.stop();
        // The apply is timed from the new scan's arrival to the end of its suggestions.
        std::printf("%-28s total %8.1f ms, longest main-thread stall %6.1f ms (target < 50), apply %6.1f ms "
                    "(target < 100)\n",
                    run.what, ms(total), meter.longestMs(), applyMs);
    }
    std::printf("  (%lld review items, %lld occurrences)\n", static_cast<long long>(session.scan()->items.size()),
                static_cast<long long>(session.scan()->count()));

    // The review step's model row asks for the estimate each time its list is rebuilt.
    {
        QElapsedTimer t;
        t.start();
        const SwapSession::Estimate estimate = session.modelEstimate();
        std::printf("model estimate on the main thread: %.2f ms (target < 1; %lld cells, %lld s)\n", ms(t),
                    static_cast<long long>(estimate.cells), static_cast<long long>(estimate.seconds));
    }

    // A key that grew by the whole table, as after swapping it: every rescan copies it.
    {
        tavrel::ProjectKey grown = key;
        tavrel::Scrubber::apply(*session.scan(), *file, {}, grown);
        std::printf("grown key: %lld entries\n", static_cast<long long>(grown.count()));
        meter.start();
        QElapsedTimer total;
        total.start();
        session.setColumnKind({0, 0}, tavrel::ColumnKind::autoDetect, grown);
        runUntil([&] { return !session.scanning(); });
        meter.stop();
        std::printf("%-28s total %8.1f ms, longest main-thread stall %6.1f ms (target < 50), apply %6.1f ms\n",
                    "rescan with the grown key", ms(total), meter.longestMs(), applyMs);
    }

    // Swap and Save of the whole table, step by step.
    {
        QTemporaryDir dir;
        BenchHost host(key, dir.filePath(QStringLiteral("key.tavrelkey")));
        host.target = dir.filePath(QStringLiteral("customers (stand-ins).csv"));
        session.setColumnKind({0, 0}, tavrel::ColumnKind::autoDetect, key);
        runUntil([&] { return !session.scanning(); });
        session.setStep(SwapSession::Step::review);
        meter.start();
        host.clock.start();
        session.swapAndSave(host);
        runUntil([&] { return session.step() == SwapSession::Step::done; });
        meter.stop();
        host.marks.push_back({"outcome", host.clock.nsecsElapsed()});
        qint64 last = 0;
        std::printf("swap and save:");
        for (const auto& [what, at] : host.marks) {
            std::printf(" %s %.1f ms;", what, double(at - last) / 1e6);
            last = at;
        }
        std::printf(" (sealing and writing the key on the pool %.1f ms, %zu bytes)", double(host.writeNs) / 1e6,
                    std::size_t(host.sealed));
        std::printf(" total %.1f ms, longest main-thread stall %.1f ms (target < 50), %zu rows after\n",
                    double(last) / 1e6, meter.longestMs(), std::size_t(session.outcome()->after.size()));
    }

    // Sheet switches in a long workbook.
    auto workbook = std::make_shared<const tavrel::Spreadsheet>(readAll(workbookPath), u"people.xlsx");
    const auto sheets = workbook->sheetNames();
    if (sheets.size() < 2) {
        std::printf("the workbook needs two sheets\n");
        return 0;
    }
    session.load(workbook, key);
    runUntil([&] { return !session.scanning(); });
    std::printf("workbook: %zu rows on its first sheet\n", workbook->gridView(0).size());
    for (int sheet : {1, 0, 1, 0}) {
        QElapsedTimer t;
        t.start();
        session.setSheet(sheet);
        std::printf("switch to sheet %d: %6.2f ms (target < 50), %zu preview rows\n", sheet, ms(t), session.grid().size());
    }

    // The intake of the workbook as a drop makes it: read and opened on the pool, then shown.
    {
        session.reset();
        meter.start();
        QElapsedTimer t;
        t.start();
        corvane::openFileForSwap(workbookPath, session, key);
        runUntil([&] { return session.step() == SwapSession::Step::columns; });
        const double shown = ms(t);
        runUntil([&] { return !session.scanning() && session.scan(); });
        meter.stop();
        std::printf("intake of the workbook: columns shown after %.1f ms, first scan after %.1f ms, longest main-thread "
                    "stall %.1f ms (target < 50)\n",
                    shown, ms(t), meter.longestMs());
    }
    return 0;
}
