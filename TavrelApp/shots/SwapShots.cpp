// The swap workflow's screens, drawn with the real engine on small made-up files.

#include "TavrelApp/shots/Screens.hpp"

#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/views/ColumnsStep.hpp"
#include "TavrelApp/views/GridPreview.hpp"
#include "TavrelApp/views/PDFViews.hpp"
#include "TavrelApp/views/SwapView.hpp"

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/document/SampleDocuments.hpp"
#include "TavrelKit/document/Spreadsheet.hpp"
#include "TavrelKit/key/ProjectKey.hpp"
#include "TavrelKit/swap/Scrubber.hpp"

#include <QFile>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QTableView>

#include <memory>
#include <string>

namespace {

using tavrel::Spreadsheet;

// The date is fixed at 1 January 2026 UTC, but the id is random, so two calls give two different
// keys.
tavrel::ProjectKey shotKey() {
    return tavrel::ProjectKey(u"Clients", tavrel::UUID::random(), tavrel::codec::dateFromUnixSeconds(1767225600));
}

// Builds a header and `rows` data lines. First names change on each row and last names every
// eighth, so row 9 is Bob Moreno (9 % 8 = 1, 9 / 8 = 1). The 64 pairs repeat from row 64, but the
// row number keeps the addresses distinct.
std::string customers(int rows) {
    static const char* first[] = {"Ann", "Bob", "Carla", "David", "Erin", "Frank", "Grace", "Hector"};
    static const char* last[] = {"Lee", "Moreno", "Okafor", "Schmidt", "Tanaka", "Walsh", "Novak", "Brennan"};
    std::string csv = "Name,Email,Phone,Amount,Notes\n";
    for (int i = 0; i < rows; ++i) {
        const std::string f = first[i % 8], l = last[(i / 8) % 8];
        csv += f + " " + l + "," + f + "." + l + std::to_string(i) + "@example.com,(415) 555-" +
               std::to_string(1000 + (i * 37) % 9000) + "," + std::to_string(i * 3) + ",\"Called " + f +
               " about the renewal\"\n";
    }
    return csv;
}

// Scans the made-up table on the spot, with no session or waiting, and shows it in a bare preview.
// Above 300 rows the view is taller and scrolled to its end: 320 rows give 640 pixels and the last
// rows, 12 rows give 420 and the top.
std::unique_ptr<QWidget> grid(int rows, bool standIns) {
    auto file = std::make_shared<const Spreadsheet>(customers(rows), u"clients.csv");
    const tavrel::ProjectKey key = shotKey();
    auto scan = std::make_shared<const tavrel::Scan>(tavrel::Scrubber::scan(*file, key, {}, "en_US"));
    auto view = std::make_unique<corvane::GridPreview>();
    view->setContent(file->grid(0), 0, true, scan, {}, false);
    view->setShowStandIns(standIns);
    view->resize(1000, rows > 300 ? 640 : 420);
    if (rows > 300) view->table()->scrollToBottom();
    return view;
}

// A host with one open key and no dialogs.
class ShotHost final : public corvane::SessionHost, public corvane::FilePrompter, public corvane::Clipboard {
public:
    // Stage's callers load files with this same object that openKey() points to, so the session
    // and the views work with one key. A second shotKey() would have another id.
    tavrel::ProjectKey key = shotKey();
    const tavrel::ProjectKey* openKey() const override { return &key; }
    void persist(const tavrel::ProjectKey&) override {}
    void problem(const QString&, const QString&) override {}
    void setTab(corvane::AppTab) override {}
    corvane::FilePrompter& prompter() override { return *this; }
    corvane::Clipboard& clipboard() override { return *this; }
    std::optional<QString> chooseOpen(const Open&) override { return std::nullopt; }
    std::optional<QString> chooseSave(const Save&) override { return std::nullopt; }
    QString text() const override { return {}; }
    bool setText(const QString&) override { return false; }
};

// A window holding a session, its host and one view of them.
class Stage final : public QWidget {
public:
    Stage() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        resize(1180, 760);
    }
    // The layout makes the stage the view's parent, so callers may pass a plain `new`.
    void put(QWidget* view) { layout()->addWidget(view); }
    // Asks for both conditions, because a scan that hasn't started yet isn't running either. It
    // gives up quietly after two minutes.
    void waitForScan() {
        (void)QTest::qWaitFor([this] { return !session.scanning() && session.scan(); }, 120000);
    }
    corvane::SwapSession session;
    ShotHost host;
};

// The folder comes from a macro that must be a string literal, as it is joined to the path at
// compile time. A file that can't be opened gives an empty string. The size is passed along with
// the bytes, so zero bytes inside a workbook don't cut it short.
std::string readFixture(const char* relative) {
    QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/tests/fixtures/") + QString::fromLatin1(relative));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A one-page PDF with a line drawn without ink and one in faint grey.
std::string hiddenWordsPDF() {
    // Render mode 3 draws no ink and outlasts its ET, so the last line has to set mode 0 again to
    // be visible at all. Its grey, 0.93333, is about 238 of 255, close to the white page.
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (Ann Lee signed the lease on Monday with Bob Moreno.) Tj ET\n"
        "BT /F1 12 Tf 72 680 Td (Call her at \\(415\\) 555-0134 or ann.lee@example.com.) Tj ET\n"
        "BT 3 Tr /F1 12 Tf 72 640 Td (Hidden note for Carla Okafor) Tj ET\n"
        "BT 0 Tr 0.93333 g /F1 12 Tf 72 600 Td (Faint words about David Schmidt) Tj ET\n";
    // References such as 5 0 R match the objects' places in this list, so a new object belongs at
    // the end. Length is taken from the content itself and leaves out the line break after
    // "stream".
    return tavrel::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    });
}

// Loads the bytes into a new stage, waits for the scan and only then builds the columns page, so
// that the page starts from finished results. `openNotice` also presses the notice's button, which
// the PDF screen uses.
std::unique_ptr<QWidget> columns(std::string bytes, std::u16string name, bool openNotice) {
    auto stage = std::make_unique<Stage>();
    if (tavrel::Spreadsheet::isPDF(bytes, name)) {
        // Opening a PDF goes on after the call returns, so the columns step is awaited before the
        // scan is. A spreadsheet, in the other branch, is parsed at once and handed over ready.
        stage->session.openPDF(std::move(bytes), QString::fromStdU16String(name), stage->host.key);
        (void)QTest::qWaitFor([&] { return stage->session.step() == corvane::SwapSession::Step::columns; }, 120000);
    } else {
        stage->session.load(std::make_shared<const Spreadsheet>(std::move(bytes), name), stage->host.key);
    }
    stage->waitForScan();
    auto* page = new corvane::ColumnsStep(&stage->session, &stage->host);
    stage->put(page);
    if (openNotice) page->notice()->showButton()->click();
    return stage;
}

std::unique_ptr<QWidget> swapView(bool reading) {
    auto stage = std::make_unique<Stage>();
    stage->put(new corvane::SwapView(&stage->session, &stage->host));
    if (reading) {
        // A read that stays at page 3 of 12 while the picture is taken.
        stage->session.setPDFReader([](std::string_view, tavrel::PDFTextDocument::Progress* progress) -> tavrel::PDFTextDocument {
            // The progress stays at page 3 because the loop below ends only on cancellation, which
            // it looks for every 5 ms.
            progress->report(3, 12);
            while (!progress->isCancelled()) QThread::msleep(5);
            // There is no document to return by now, so the read ends the way a cancelled one
            // does.
            throw tavrel::PDFTextDocument::Failure(tavrel::PDFTextDocument::Failure::Reason::cancelled);
        });
        // The reader above ignores its bytes, so a bare PDF header is enough. The wait ends once
        // page 3 has reached the session, or after 10 seconds.
        stage->session.openPDF("%PDF-1.7", QStringLiteral("lease.pdf"), stage->host.key);
        (void)QTest::qWaitFor([&] { return stage->session.opening() && stage->session.opening()->page == 3; }, 10000);
    }
    return stage;
}

// add() returns true each time, so the && chain reaches every entry; a false would leave out those
// after it. The lambdas put off all the work until main asks for the screen. The 320 rows of
// swap-grid-note are what take grid() past its 300-row limit.
const bool registered = corvane::shots::add({QStringLiteral("swap-grid-standins-on"), [] { return grid(12, true); }}) &&
                        corvane::shots::add({QStringLiteral("swap-grid-standins-off"), [] { return grid(12, false); }}) &&
                        corvane::shots::add({QStringLiteral("swap-grid-note"), [] { return grid(320, true); }}) &&
                        corvane::shots::add({QStringLiteral("swap-columns-csv"),
                                             [] { return columns(customers(40), u"clients.csv", false); }}) &&
                        corvane::shots::add({QStringLiteral("swap-columns-workbook"),
                                             [] { return columns(readFixture("sessions/clients.xlsx"), u"clients.xlsx", false); }}) &&
                        corvane::shots::add({QStringLiteral("swap-columns-pdf"),
                                             [] { return columns(hiddenWordsPDF(), u"lease.pdf", true); }}) &&
                        corvane::shots::add({QStringLiteral("swap-start"), [] { return swapView(false); }}) &&
                        corvane::shots::add({QStringLiteral("swap-reading-pdf"), [] { return swapView(true); }});

}  // namespace
