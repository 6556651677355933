// The review, done and restore pages on large inputs:
// - the review page taking a scan of 20,000 names (target under 200 ms) and Leave All over them
//   (target under 100 ms);
// - the done page built for a 100,000-row outcome (target under 100 ms) and all its rows copied
//   as a Markdown table (target under 1 s);
// - the restore intake (read, open, restore, samples) of a swapped 100,000-row sheet and of one
//   without stand-ins, as a CSV and as a workbook.
//
// Usage: bench_WorkflowPages [review|done|restore]   (one part; all three without an argument)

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
#include "TavrelKit/office/ZipArchive.hpp"
#include "TavrelKit/swap/Scrubber.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

// One object plays host, file prompter and clipboard for the pages, so no dialog opens and the
// system clipboard is not touched. Keys handed to persist are dropped, so openKey gives the same
// key to every part of the run. The clipboard text is kept, because the done part reads the size
// of the copied table from it.
class BenchHost final : public corvane::SessionHost, public corvane::FilePrompter, public corvane::Clipboard {
public:
    explicit BenchHost(tavrel::ProjectKey key) : key_(std::move(key)) {}
    // Points into this object, so the host must outlive whoever keeps the pointer.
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

// Nanoseconds divided by a million, so that fractions of a millisecond survive.
double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Handles the main thread's events while it waits, so that results delivered as events can arrive.
// The condition is checked first, so one that already holds returns at once. There is no time
// limit: a condition that never comes true keeps the program here.
template <typename Pred>
void runUntil(Pred done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// `rows` different full names, one a row.
std::string names(int rows) {
    static const char* first[] = {"Jane", "John", "Mary", "Robert", "Linda", "Ana", "Wei", "Fatima", "Carlos", "Grace",
                                  "Omar", "Ingrid", "Tariq", "Mei", "Pavel", "Nora", "Kofi", "Lena", "Diego", "Hana"};
    std::string csv = "Name,Amount\n";
    for (int r = 0; r < rows; ++r) {
        // The row number is split like digits: r % 20 picks the first name, the next factor of 20
        // the stem of the last name, and two factors of 26 its letters. The divisors are the
        // products so far: 20, 400 and 400 x 26 = 10,400. Row 19,999 gives "Hana Hanaxbson". Names
        // repeat only after 270,400 rows, so 20,000 rows stay distinct.
        std::string last = first[(r / 20) % 20];
        last += char('a' + (r / 400) % 26);
        last += char('a' + (r / 10400) % 26);
        csv += std::string(first[r % 20]) + " " + last + "son," + std::to_string(r * 7) + "\n";
    }
    return csv;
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

// The same rows as a one-sheet workbook with inline strings and numbers.
std::string peopleWorkbook(int rows) {
    // In the text of an element only these two characters have to be escaped; quotes matter in
    // attributes, and none of these texts goes into one.
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
        return out;
    };
    // The text sits in the cell itself, so this package needs no shared-strings part.
    auto inlineCell = [&](const std::string& text) { return "<c t=\"inlineStr\"><is><t>" + escaped(text) + "</t></is></c>"; };
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const std::string csv = people(rows);
    std::size_t at = 0;
    // Walks the table line by line and stops when at reaches the end. This needs the newline that
    // people puts after its last row: without it find would return npos, end + 1 would wrap to 0,
    // and the loop would start over.
    for (int r = 0; at < csv.size(); ++r) {
        const std::size_t end = csv.find('\n', at);
        const std::string line = csv.substr(at, end - at);
        at = end + 1;
        const std::size_t a = line.find(','), b = line.find(',', a + 1);
        // Neither rows nor cells name their position, so their order alone places them.
        sheet += "<row>" + inlineCell(line.substr(0, a)) + inlineCell(line.substr(a + 1, b - a - 1));
        // The amount is text in the header row and a plain number below it.
        sheet += r == 0 ? inlineCell(line.substr(b + 1)) : "<c><v>" + line.substr(b + 1) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // The parts lead to one another: the package relationships name the workbook, its sheet
    // element names rId1, and the workbook's own relationships turn rId1 into the sheet's path.
    // Renaming a part means changing the relationship that targets it and its override in the
    // content types.
    return tavrel::ZipArchive::build({
        {u"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
        {u"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {u"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"People\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {u"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {u"xl/worksheets/sheet1.xml", sheet},
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QApplication, which picks its platform when it is constructed. A
    // platform already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Read after the QApplication has taken the options it knows out of argv. Without an argument
    // every part runs; a name that matches none runs nothing, and the program still returns 0.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    auto runs = [&](const char* part) { return only.isEmpty() || only == QLatin1String(part); };
    BenchHost host(tavrel::ProjectKey(u"Bench", tavrel::UUID::random(), tavrel::Date{}));

    // ---- Review ----
    if (runs("review")) {
        corvane::SwapSession session;
        session.load(tavrel::Spreadsheet(names(20000), u"names.csv"), *host.openKey());
        // Both conditions count: the scan must have ended and its result must be there, since the
        // next line reads it.
        runUntil([&] { return !session.scanning() && session.scan(); });
        std::printf("review: %zu values found\n", session.scan()->items.size());
        // Set before the clock starts, so the time covers building the page, showing it and
        // handling the events that follow, not the change of step.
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
    if (runs("done")) {
        // The outcome is made by hand, so this part measures the page alone and no scan or swap
        // has to run first.
        corvane::SwapSession session;
        corvane::SwapSession::Outcome outcome;
        outcome.savedAs = QStringLiteral("people (stand-ins).csv");
        outcome.headerRow = true;
        outcome.replaced = 100000;
        outcome.after.push_back({QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Amount")});
        // The header is already row 0, so after ends up with 100,001 rows.
        for (int r = 0; r < 100000; ++r)
            outcome.after.push_back({QStringLiteral("Maren Holt %1").arg(r), QStringLiteral("m%1@example.org").arg(r),
                                     QString::number(r * 7)});
        // The header and the first six data rows. This must be taken before the outcome is moved
        // into the session.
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
        // The page copies through the host's clipboard, so the text can be counted from
        // host.text() below.
        page.copyAll();
        std::printf("copy all 100,000 rows as Markdown: %.1f ms (target < 1000), %lld characters\n", ms(t),
                    qlonglong(host.text().size()));
    }

    // ---- Restore intake ----
    if (runs("restore")) {
        QTemporaryDir dir;
        // A copy, because apply changes the key it is given; the host's own key stays as it was.
        tavrel::ProjectKey key = *host.openKey();
        // Scans and swaps one file and returns the new file's bytes. Both calls share the key, so
        // the workbook, which holds the same people, is scanned with the key as the CSV swap left
        // it, and that one key serves all the restores below.
        auto swap = [&](std::string bytes, const std::u16string& name) {
            const tavrel::Spreadsheet original(std::move(bytes), name);
            const tavrel::Scan scan = tavrel::Scrubber::scan(original, key, {}, "en_US");
            return tavrel::Scrubber::apply(scan, original, {}, key).data;
        };
        const std::string sheet = swap(people(100000), u"people.csv");
        const std::string workbook = swap(peopleWorkbook(100000), u"people.xlsx");
        // Each format comes twice, once swapped and once with its original texts, so a restore
        // with work to do can be compared with one that only has to look.
        const struct {
            const char* label;
            QString name;
            std::string bytes;
        } files[] = {{"sheet, swapped", QStringLiteral("people (stand-ins).csv"), sheet},
                     {"sheet without stand-ins", QStringLiteral("people.csv"), people(100000)},
                     {"workbook, swapped", QStringLiteral("people (stand-ins).xlsx"), workbook},
                     {"workbook without stand-ins", QStringLiteral("people.xlsx"), peopleWorkbook(100000)}};
        for (const auto& file : files) {
            const QString path = dir.filePath(file.name);
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes.data(), qint64(file.bytes.size())) < 0) return 1;
            // Closing writes out what is still buffered, so the intake reads the whole file. The
            // clock starts later and leaves the writing out.
            out.close();
            corvane::RestoreSession session;
            QElapsedTimer t;
            t.start();
            QFuture<void> intake = corvane::openFileForRestore(path, session, key);
            // Waits for the intake's future and for the session to stop being busy, so the time
            // includes the work the session does with the file.
            runUntil([&] { return intake.isFinished() && !session.busy(); });
            // A count of -1 means that the session has no result, which keeps it apart from a
            // restore that replaced nothing and shows 0.
            std::printf("restore intake, 100,000 rows %s: %.1f ms, %lld restored, %zu samples\n", file.label, ms(t),
                        session.ready() ? qlonglong(session.ready()->count) : -1LL,
                        session.ready() ? session.ready()->sample.size() : 0);
        }
    }
    return 0;
}
