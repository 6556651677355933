/*
 * Tests a SwapSession without any widgets: loading files, scanning them on a thread pool, changing
 * options and opening PDFs. Slow work is replaced by two fakes, a name-suggestion object and a PDF
 * reader, which block on semaphores so that a test decides when a background task may end. The
 * late-result tests load, wait until the task is held, change something, release one permit and
 * check that the outdated result is dropped. Results come back through the event loop, so the
 * tests run it with waitFor or qWait before they look.
 */
#include "support/SessionSupport.hpp"

#include "TavrelApp/PDFWording.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "support/PDFFixtures.hpp"
#include "support/TestSupport.hpp"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using test::customersCSV;
using test::makeKey;
using test::openDocument;
using test::waitFor;
using tavrel::CellRef;
using tavrel::ColumnID;
using tavrel::ColumnKind;
using tavrel::PDFTextDocument;
using tavrel::ValueKind;
using Step = SwapSession::Step;
using Opening = SwapSession::Opening;

// Name suggestions that hold each scan until the test lets it go, and count the scans.
class HeldNames final : public NameSuggestions {
public:
    // The counters are mutable because the overrides are const, and atomic because scans run on
    // pool threads while the test reads them from the main thread.
    mutable std::atomic<int> calls{0};
    mutable QSemaphore gate;
    // Read once per scan. Clearing it lets later scans pass, but one already waiting on the gate
    // still needs a permit, so landScan and ~Rig do both.
    std::atomic<bool> hold{true};
    // Handed back unchanged by each scan. It has no lock, so fill it before a load starts one.
    Lists lists;
    bool available = false;

    Lists suggest(const tavrel::Spreadsheet&, const tavrel::Scan&, const tavrel::ScanOptions&,
                  const std::vector<ModelAnswer>&) const override {
        // Counted ahead of the gate, so while hold is set, calls == 1 means that the first scan is
        // running and held, not that it has finished.
        ++calls;
        if (hold) gate.acquire();
        return lists;
    }
    bool modelAvailable() const override { return available; }

    // As many questions as the file's name has characters; counted, with whether the main thread asked.
    mutable std::atomic<int> questionCalls{0};
    mutable std::atomic<bool> questionsOnMain{false};
    ModelQuestions modelQuestions(const tavrel::Spreadsheet& file, const tavrel::Scan&,
                                  const tavrel::ScanOptions&) const override {
        ++questionCalls;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) questionsOnMain = true;
        // The count depends only on the length of the name, so an estimate shows which file it was
        // made for.
        return {int64_t(file.fileName.size()), 0};
    }
};

// A document with one visible line and one line drawn without ink.
std::string hiddenWordsPDF() {
    test::PDFBuilder b;
    const std::string font = test::standardFont(b, "Helvetica");
    // The text rendering mode set by Tr outlives ET, so the line in mode 3 (no fill, no stroke)
    // comes last. Put first, it would hide the other line too.
    b.addPage("/MediaBox [0 0 612 792] /Resources << /Font << /F1 " + font + " >> >> /Contents " +
              b.addStream("BT /F1 12 Tf 72 700 Td (Ann Lee signed the lease on Monday) Tj ET\n"
                          "BT 3 Tr /F1 12 Tf 72 650 Td (Hidden Person) Tj ET\n"));
    return b.bytes();
}

// A session on a pool of its own, with held name suggestions and a gate for fake PDF reads.
struct Rig {
    Rig() {
        session = std::make_unique<SwapSession>();
        session->setThreadPool(&pool);
        session->setNameSuggestions(names);
    }
    // Held tasks are freed first, since one blocked on a semaphore would make waitForDone hang.
    // session.reset() is the unique_ptr's own and destroys the session. The wait after it keeps
    // the gates alive until the pool's last task has left them.
    ~Rig() {
        names->hold = false;
        names->gate.release(1000);
        pdfGate.release(1000);
        otherGate.release(1000);
        session.reset();
        pool.waitForDone();
    }
    // Lets every running and queued task end and their results come back.
    void settle() {
        // waitForDone blocks this thread, so posted results are handled only when qWait runs the
        // event loop. Don't call this while a scan is held at the gate: it would not return.
        pool.waitForDone();
        QTest::qWait(20);
    }
    void loadCSV(int rows = 20, const std::u16string& name = u"clients.csv") {
        session->load(openDocument(customersCSV(rows), name), key);
    }
    // Ends the holding for good: scans started later run straight through. A failing ASSERT leaves
    // only this helper, so a caller that reads the scan needs a check of its own.
    void landScan() {
        names->hold = false;
        names->gate.release(1000);
        ASSERT_TRUE(waitFor([&] { return !session->scanning(); }));
    }

    // Declared first so that it is destroyed last, after the session that points to it.
    QThreadPool pool;
    std::shared_ptr<HeldNames> names = std::make_shared<HeldNames>();
    std::unique_ptr<SwapSession> session;
    const tavrel::ProjectKey key = makeKey();
    QSemaphore pdfGate, otherGate;
};

// Rig is kept apart from the gtest class, so a test can build further rigs, as the late-scan cases
// do.
class SwapSessionTest : public ::testing::Test, public Rig {};

TEST_F(SwapSessionTest, ALongCSVShowsItsFirstRowsAndLandsAScan) {
    // Both are set before the load: the test expects the load to pick up the availability and to
    // clear the old error.
    names->available = true;
    session->setError(QStringLiteral("old"));
    loadCSV(1000);
    EXPECT_EQ(session->step(), Step::columns);
    EXPECT_EQ(session->grid().size(), SwapSession::gridRows);
    // Index 300 is the 301st row with the header counted, the last one that a grid of 301 rows
    // holds.
    EXPECT_EQ(session->grid()[300], session->file()->grid(0)[300]);
    EXPECT_TRUE(session->options().headerRow);
    EXPECT_FALSE(session->error());
    EXPECT_TRUE(session->modelAvailable());
    // The scan is still held at the gate, so the grid and options checked above come from the load
    // itself.
    EXPECT_TRUE(session->scanning());
    EXPECT_FALSE(session->scan());
    landScan();
    ASSERT_TRUE(session->scan());
    // The grid is cut short but the scan is not: it covers all 1000 data rows, and the header is
    // not one of them.
    EXPECT_EQ(session->scan()->dataRows, 1000);
    EXPECT_EQ(session->selectedCount(), session->scan()->count());
    const tavrel::ReviewItem first = session->scan()->items.front();
    session->exclude(first.id);
    // Leaving out one item lowers the selection by that item's count, not by one.
    EXPECT_EQ(session->selectedCount(), session->scan()->count() - first.count);
    // A reset keeps the model's availability until the next file.
    session->reset();
    EXPECT_TRUE(session->modelAvailable());
    EXPECT_TRUE(session->excluded().empty());
}

TEST_F(SwapSessionTest, ASheetOfExactlyTheKeptRowsIsKeptWhole) {
    loadCSV(300);  // 301 rows with the header
    EXPECT_EQ(session->grid().size(), 301u);
}

TEST_F(SwapSessionTest, DocumentsStartWithoutAHeaderRow) {
    names->hold = false;
    session->load(openDocument(test::fixture("docx/handmade.docx"), u"letter.docx"), key);
    EXPECT_FALSE(session->options().headerRow);
    EXPECT_EQ(session->step(), Step::columns);
    // openPDF returns before the read is over, so this step has to be waited for. load has already
    // reached it when it returns.
    session->openPDF(hiddenWordsPDF(), QStringLiteral("lease.pdf"), key);
    ASSERT_TRUE(waitFor([&] { return session->step() == Step::columns; }));
    EXPECT_FALSE(session->options().headerRow);
    EXPECT_EQ(session->file()->kind(), tavrel::FileKind::pdf);
}

TEST_F(SwapSessionTest, OnlyAnotherSheetRebuildsTheGridAndNoneRescans) {
    session->load(openDocument(test::fixture("xlsx/shared.xlsx"), u"shared.xlsx"), key);
    landScan();
    const int scans = names->calls;
    // The spies are attached once the first scan has landed, so they count only what the sheet
    // changes cause. Sheet 0 is already showing, and choosing it again must be silent.
    QSignalSpy sheetSpy(session.get(), &SwapSession::sheetChanged);
    QSignalSpy gridSpy(session.get(), &SwapSession::gridChanged);
    QSignalSpy scanningSpy(session.get(), &SwapSession::scanningChanged);
    session->setSheet(0);
    EXPECT_EQ(sheetSpy.count() + gridSpy.count(), 0);
    const tavrel::Grid first = session->grid();
    session->setSheet(1);
    EXPECT_EQ(sheetSpy.count(), 1);
    EXPECT_EQ(gridSpy.count(), 1);
    EXPECT_NE(session->grid(), first);
    EXPECT_EQ(session->grid(), session->file()->grid(1));
    // A rescan started by mistake would be counted only once it ran, so the pool is drained before
    // the count is read.
    settle();
    EXPECT_EQ(names->calls, scans);
    EXPECT_EQ(scanningSpy.count(), 0);
}

TEST_F(SwapSessionTest, ALateScanChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
        bool startsAnotherScan;
    };
    const Case cases[] = {
        {"a column kind", [](Rig& t) { t.session->setColumnKind({0, 1}, ColumnKind::skip, t.key); }, true},
        {"a reset", [](Rig& t) { t.session->reset(); }, false},
        {"another file", [](Rig& t) { t.session->load(openDocument(customersCSV(5), u"other.csv"), t.key); },
         true},
    };
    for (const Case& c : cases) {
        // A rig per case starts the call count at 0, and its destructor frees the scan that a case
        // leaves held.
        Rig t;
        t.loadCSV();
        ASSERT_TRUE(waitFor([&] { return t.names->calls == 1; }));
        c.change(t);
        t.names->gate.release(1);  // the first scan finishes now, too late
        // A second scan finds no permit and stays at the gate, so settle() would block on the
        // pool; a short wait has to do. After a reset nothing is held, and the pool can be
        // drained.
        if (c.startsAnotherScan) {
            ASSERT_TRUE(waitFor([&] { return t.names->calls == 2; })) << c.what;
            QTest::qWait(20);
        } else {
            t.settle();
        }
        EXPECT_FALSE(t.session->scan()) << c.what;
        // This is expected after the reset too, when no file is loaded and the pool is idle. So
        // scanning() being true does not prove that a task is running.
        EXPECT_TRUE(t.session->scanning()) << c.what;
        EXPECT_TRUE(t.session->suggestions().empty()) << c.what;
    }
}

// The review step reads the estimate at each rebuild of its list: it is worked out once per scan,
// off the main thread, and lands with its scan or not at all.
TEST_F(SwapSessionTest, TheModelEstimateLandsWithItsScanAndALateOneIsDropped) {
    loadCSV();
    ASSERT_TRUE(waitFor([&] { return names->calls == 1; }));
    EXPECT_EQ(session->modelEstimate(), SwapSession::Estimate{});
    session->load(openDocument(customersCSV(5), u"other.csv"), key);
    names->gate.release(1);  // the first file's scan and estimate end now, too late
    ASSERT_TRUE(waitFor([&] { return names->calls == 2; }));
    QTest::qWait(20);
    EXPECT_FALSE(session->scan());
    EXPECT_EQ(session->modelEstimate(), SwapSession::Estimate{});
    landScan();
    ASSERT_TRUE(session->scan());
    // In these pairs the second number is half the first, rounded down: 9 gives 4 here, and 11
    // gives 5 below.
    EXPECT_EQ(session->modelEstimate(), (SwapSession::Estimate{9, 4}));  // "other.csv"
    for (int i = 0; i < 3; ++i) session->modelEstimate();
    // One call for each of the two files loaded so far, the dropped one included. The four reads
    // of the estimate just above added none.
    EXPECT_EQ(names->questionCalls, 2);
    EXPECT_FALSE(names->questionsOnMain);

    session->reset();
    EXPECT_EQ(session->modelEstimate(), SwapSession::Estimate{});
    loadCSV();
    ASSERT_TRUE(waitFor([&] { return !session->scanning() && session->scan(); }));
    EXPECT_EQ(session->modelEstimate(), (SwapSession::Estimate{11, 5}));  // "clients.csv"
}

TEST_F(SwapSessionTest, QuickChangesScanOnceMoreAndTheLastOneLands) {
    names->lists.tagger = {NameSuggestion{u"tagger|name|ann lee", u"Ann Lee", std::vector<CellRef>{{0, 1, 0}}, {}, {}}};
    loadCSV();
    ASSERT_TRUE(waitFor([&] { return names->calls == 1; }));
    const ColumnKind kinds[] = {ColumnKind::skip, ColumnKind::fullName, ColumnKind::phone, ColumnKind::address,
                                ColumnKind::email};
    for (ColumnKind kind : kinds) session->setColumnKind({0, 1}, kind, key);
    landScan();
    // One scan for the load and one for the five changes together: changes made while a scan is
    // held collect into a single further scan, which uses the last kind, email.
    EXPECT_EQ(names->calls, 2);
    ASSERT_TRUE(session->scan());
    EXPECT_EQ(session->scan()->columns.at(ColumnID{0, 1}), ColumnKind::email);
    EXPECT_EQ(session->options().columnKinds.at(ColumnID{0, 1}), ColumnKind::email);
    ASSERT_EQ(session->suggestions().size(), 1u);

    // Dismissed suggestions stay away from later scans.
    session->setDismissed({u"tagger|name|ann lee"});
    // The fake returns the same list for this scan, so it is the session that leaves the dismissed
    // id out. Going back to autoDetect is stored as an entry of its own; the column's entry is not
    // removed.
    session->setColumnKind({0, 1}, ColumnKind::autoDetect, key);
    ASSERT_TRUE(waitFor([&] { return !session->scanning(); }));
    EXPECT_TRUE(session->suggestions().empty());
    EXPECT_EQ(session->options().columnKinds.at(ColumnID{0, 1}), ColumnKind::autoDetect);
}

TEST_F(SwapSessionTest, RescansRememberTheFilesTextsAndFindWhatAFreshScanFinds) {
    loadCSV();
    landScan();
    ASSERT_NE(session->scanMemo(), nullptr);
    const std::size_t remembered = session->scanMemo()->size();
    EXPECT_GT(remembered, 0u);
    // Skipped, then searched again under its first kind: the second rescan meets only known texts.
    for (ColumnKind kind : {ColumnKind::skip, ColumnKind::autoDetect, ColumnKind::fullName}) {
        session->setColumnKind({0, 1}, kind, key);
        ASSERT_TRUE(waitFor([&] { return !session->scanning() && session->scan(); }));
        // This scan runs right here from the same file, key and options, but is not handed the
        // session's memo. A wrong answer remembered there would show up as a difference.
        const tavrel::Scan fresh = tavrel::Scrubber::scan(*session->file(), key, session->options());
        EXPECT_EQ(session->scan()->items, fresh.items) << int(kind);
        EXPECT_EQ(session->scan()->columns, fresh.columns) << int(kind);
    }
    EXPECT_GT(session->scanMemo()->size(), remembered);
    // A closed file's memo goes with it.
    session->reset();
    EXPECT_EQ(session->scanMemo(), nullptr);
}

TEST_F(SwapSessionTest, ExtraTermsAreTrimmedAndNeverRepeated) {
    loadCSV();
    landScan();
    session->addExtraTerm(QStringLiteral("  Ann Lee \n"), ValueKind::name, key);
    ASSERT_EQ(session->options().extraTerms.size(), 1u);
    EXPECT_EQ(session->options().extraTerms[0].text, u"Ann Lee");
    EXPECT_TRUE(session->scanning());
    ASSERT_TRUE(waitFor([&] { return !session->scanning(); }));
    const int scans = names->calls;
    QSignalSpy optionsSpy(session.get(), &SwapSession::optionsChanged);
    // The repeat differs in letter case and in kind and still counts as the same term, while the
    // second text trims to nothing. Neither changes the options or starts a scan.
    session->addExtraTerm(QStringLiteral("ann lee"), ValueKind::email, key);
    session->addExtraTerm(QStringLiteral("   "), ValueKind::name, key);
    EXPECT_EQ(optionsSpy.count(), 0);
    EXPECT_FALSE(session->scanning());
    settle();
    EXPECT_EQ(names->calls, scans);
}

TEST_F(SwapSessionTest, APDFReadShowsItsPagesThenTheColumns) {
    names->hold = false;
    const std::string bytes = hiddenWordsPDF();
    session->setPDFReader([&](std::string_view data, PDFTextDocument::Progress* progress) {
        progress->report(2, 5);
        // Blocking after the report keeps the read open while the test looks. Without it the read
        // could end first, and the wait for exactly two entries might miss them.
        pdfGate.acquire();
        return PDFTextDocument::read(data);
    });
    std::vector<std::optional<Opening>> seen;
    QObject::connect(session.get(), &SwapSession::openingChanged, [&] { seen.push_back(session->opening()); });
    session->openPDF(bytes, QStringLiteral("lease.pdf"), key, QStringLiteral("/tmp/lease.pdf"));
    EXPECT_EQ(session->step(), Step::start);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    pdfGate.release();
    ASSERT_TRUE(waitFor([&] { return session->step() == Step::columns; }));
    // {1, 1} is there before the reader has reported a page, {2, 5} is the reader's report, and
    // the empty value marks the end of the read.
    EXPECT_EQ(seen, (std::vector<std::optional<Opening>>{Opening{1, 1}, Opening{2, 5}, std::nullopt}));
    EXPECT_FALSE(session->pdfProgress());
    EXPECT_EQ(session->sourcePath(), QStringLiteral("/tmp/lease.pdf"));
    EXPECT_EQ(session->file()->fileName, u"lease.pdf");
}

TEST_F(SwapSessionTest, StoppingAReadDropsItAndItsPages) {
    std::atomic<bool> firstDone{false};
    // Told apart by their bytes: the pool may start the second read before the first.
    session->setPDFReader([&](std::string_view data, PDFTextDocument::Progress* progress) -> PDFTextDocument {
        // The first read pays no heed to its cancellation. Once released it reports a page and
        // then throws, and the session has to discard both.
        if (data == "%PDF-first") {
            otherGate.acquire();
            progress->report(3, 9);  // a page report after the stop
            // Set before the throw, so the test waits a little longer after seeing it, to let the
            // failure itself come back.
            firstDone = true;
        } else {
            progress->report(1, 2);
            pdfGate.acquire();
        }
        throw PDFTextDocument::Failure(PDFTextDocument::Failure::Reason::damaged);
    });
    std::vector<std::optional<Opening>> seen;
    QObject::connect(session.get(), &SwapSession::openingChanged, [&] { seen.push_back(session->opening()); });
    session->openPDF("%PDF-first", QStringLiteral("a.pdf"), key);
    // Taken before the reset, so the test can still ask the stopped read's own progress whether it
    // was cancelled.
    const auto first = session->pdfProgress();
    session->reset();  // Stop
    EXPECT_FALSE(session->opening());
    EXPECT_FALSE(session->error());
    EXPECT_TRUE(first->isCancelled());
    session->openPDF("%PDF-second", QStringLiteral("b.pdf"), key);
    // If the first read has started, it keeps a pool thread blocked on otherGate, so the second
    // needs another thread to get here.
    ASSERT_TRUE(waitFor([&] { return session->opening() == Opening{1, 2}; }));
    otherGate.release();  // the stopped read reports a page and fails
    ASSERT_TRUE(waitFor([&] { return firstDone.load(); }));
    QTest::qWait(50);
    EXPECT_EQ(session->opening(), (Opening{1, 2}));
    EXPECT_FALSE(session->error());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::optional<Opening>(Opening{3, 9})), 0);
    pdfGate.release();
    ASSERT_TRUE(waitFor([&] { return !session->opening(); }));
    // Both reads throw the same reason, but only the failure of the second becomes the session's
    // error.
    EXPECT_EQ(session->error(), PDFWording::pdfFailureMessage(PDFTextDocument::Failure::Reason::damaged));
}

TEST_F(SwapSessionTest, APasswordProtectedPDFStaysAtTheStartWithItsSentence) {
    test::PDFBuilder locked;
    locked.addPage("/MediaBox [0 0 612 792]");
    const test::PDFBuilder::Encryption secret{"secret", "owner"};
    // No fake reader is set here, so the session's default reader meets the encrypted bytes.
    session->openPDF(locked.bytes(&secret), QStringLiteral("locked.pdf"), key);
    ASSERT_TRUE(waitFor([&] { return !session->opening(); }));
    EXPECT_EQ(session->error(), QStringLiteral("This PDF is protected with a password (to open it, or to limit "
                                               "copying), so Corvane doesn’t read it. Ask for a copy without one."));
    EXPECT_EQ(session->step(), Step::start);
    EXPECT_FALSE(session->file());
}

TEST_F(SwapSessionTest, APDFChoiceLaysTheTextOutAgainAndRescans) {
    names->hold = false;
    session->openPDF(hiddenWordsPDF(), QStringLiteral("lease.pdf"), key);
    ASSERT_TRUE(waitFor([&] { return session->step() == Step::columns && !session->scanning(); }));
    const PDFTextDocument& before = *session->file()->pdf();
    // The hidden line "Hidden Person" counts as 2 because hiddenWords() counts words, not lines.
    ASSERT_EQ(before.hiddenWords(), 2);
    EXPECT_FALSE(before.choice.keepHidden);
    // An index far past the sheets of this one-page document. After the choice the session must
    // stand on the last sheet there is.
    session->setSheet(7);
    // This name is tied to a cell position in the old layout, so it must not survive a new one.
    // The version is read afterwards, so that the difference counts the choice alone.
    session->changeOptions([](tavrel::ScanOptions& o) { o.cellNames[CellRef{0, 0, 0}] = {u"Ann"}; });
    const int64_t version = session->version();
    // Holding the old scan keeps its address in use, so the pointer comparison further down can't
    // be fooled by a new scan placed at the same address.
    const std::shared_ptr<const tavrel::Scan> earlier = session->scan();
    // A small file's rescan can land before the call returns, so its start is counted.
    QSignalSpy rescans(session.get(), &SwapSession::scanningChanged);

    session->setPDFChoice(true, std::nullopt, key);
    const PDFTextDocument& after = *session->file()->pdf();
    EXPECT_TRUE(after.choice.keepHidden);
    // keepUnsure is an optional, and this check passes only when it is empty; a stored answer of
    // false would fail it. Passing nullopt thus leaves the question open.
    EXPECT_FALSE(after.choice.keepUnsure);
    EXPECT_EQ(session->sheet(), int(session->file()->sheetNames().size()) - 1);
    EXPECT_TRUE(session->options().cellNames.empty());
    EXPECT_EQ(session->version(), version + 1);
    EXPECT_GE(rescans.count(), 1);
    ASSERT_TRUE(waitFor([&] { return !session->scanning(); }));
    EXPECT_TRUE(session->scan());
    EXPECT_NE(session->scan(), earlier);

    // Not a PDF: nothing happens.
    loadCSV();
    const int64_t csvVersion = session->version();
    session->setPDFChoice(true, true, key);
    EXPECT_EQ(session->version(), csvVersion);
}

TEST_F(SwapSessionTest, AScanLandingAfterAPDFChoiceChangesNothing) {
    session->openPDF(hiddenWordsPDF(), QStringLiteral("lease.pdf"), key);
    ASSERT_TRUE(waitFor([&] { return names->calls == 1; }));
    session->setPDFChoice(true, std::nullopt, key);
    // Permits are given one at a time. This one lets the outdated scan end while the next is still
    // held, so a scan seen in between could only be the outdated one.
    names->gate.release(1);
    ASSERT_TRUE(waitFor([&] { return names->calls == 2; }));
    QTest::qWait(20);
    EXPECT_FALSE(session->scan());
    names->gate.release(1);
    ASSERT_TRUE(waitFor([&] { return !session->scanning(); }));
    EXPECT_TRUE(session->scan());
}

}  // namespace
}  // namespace corvane
