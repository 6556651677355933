/*
 * Runs swap sessions from a loaded file to a saved or copied result, with fakes for the host, its
 * dialog, the clipboard and the name finder. Work goes to a thread pool and its results come back
 * through the event loop, so the tests wait on conditions before they check state. The held model
 * and held probes let a test decide when a background answer arrives, which is how late and stale
 * answers are staged. Further tests put the application model in the host's place and compare its
 * open key with the key file on disk.
 */
#include "support/SessionSupport.hpp"

#include "TavrelApp/NameSuggestions.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/TextJoin.hpp"
#include "support/ModelFixture.hpp"
#include "support/TestSupport.hpp"

#include "TavrelAI/NameModel.hpp"
#include "TavrelKit/restore/Restorer.hpp"

#include <QPromise>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using test::makeKey;
using test::openDocument;
using test::waitFor;
using Step = SwapSession::Step;
using ModelState = SwapSession::ModelState;

// A model that answers one name per cell, each answer held until the test lets it go.
class HeldModel final : public tavrel::NameModel {
public:
    // Each held call takes one permit, so releasing n permits lets n answers through.
    QSemaphore gate;
    // Atomic because the test thread clears it while pool threads read it. Clearing it does not
    // wake a call already waiting at the gate; that one still needs a permit.
    std::atomic<bool> hold{true};
    std::atomic<int> asked{0};
    tavrel::NameModelResult names(const tavrel::NameRequest&, std::stop_token) override {
        // Counted before the wait, so a test that sees asked reach 1 knows a call has begun but
        // may not have answered.
        ++asked;
        if (hold) gate.acquire();
        return std::vector<std::u16string>{u"Quentin Marlowe"};
    }
};

// Suggestions from fixed lists, with a held model behind them.
class FixedNames final : public NameSuggestions {
public:
    // Returned as they stand for any scan, so a test changes what the next scan finds by assigning
    // here first.
    Lists lists;
    std::shared_ptr<HeldModel> heldModel = std::make_shared<HeldModel>();
    bool available = true;
    Lists suggest(const tavrel::Spreadsheet&, const tavrel::Scan&, const tavrel::ScanOptions&,
                  const std::vector<ModelAnswer>&) const override {
        return lists;
    }
    bool modelAvailable() const override { return available; }
    std::shared_ptr<tavrel::NameModel> startModel() const override { return heldModel; }

    // With held probes, each availability question waits for the test's answer.
    bool holdProbes = false;
    // Kept in the order asked, so index 0 is the first question. Mutable because probeModel is
    // const yet has to record its promise.
    mutable std::vector<std::shared_ptr<QPromise<bool>>> probes;
    QFuture<bool> probeModel() const override {
        if (!holdProbes) return NameSuggestions::probeModel();
        auto probe = std::make_shared<QPromise<bool>>();
        // The promise is started but not finished, so its future stays pending until answer is
        // called with this index.
        probe->start();
        probes.push_back(probe);
        return probe->future();
    }
    void answer(std::size_t probe, bool up) {
        // The result goes in before the finish, so whoever watches the future finds a value when
        // it ends.
        probes.at(probe)->addResult(up);
        probes.at(probe)->finish();
    }
};

// Members are destroyed in reverse order, so the session goes before the pool it was given. The
// destructor body runs ahead of both and empties the pool while every member is still alive.
struct SwapActionsTest : ::testing::Test {
    SwapActionsTest() {
        session.setThreadPool(&pool);
        session.setNameSuggestions(names);
        host.key = std::make_unique<tavrel::ProjectKey>(makeKey());
    }
    ~SwapActionsTest() override {
        // The order matters: new calls must stop waiting first, then the permits wake those
        // already at the gate. Without both, waitForDone would block forever on a held worker.
        names->heldModel->hold = false;
        names->heldModel->gate.release(100000);
        pool.waitForDone();
    }
    void load(std::string bytes, const std::u16string& name = u"clients.csv") {
        session.load(openDocument(std::move(bytes), name), *host.key);
        // Waits for a scan result as well as for the end of scanning, since a session with no scan
        // may also report that it isn't scanning.
        ASSERT_TRUE(waitFor([&] { return !session.scanning() && session.scan(); }));
    }
    // The host keeps what it saved, as the application does.
    void keepPersisted() { host.key = std::make_unique<tavrel::ProjectKey>(host.persisted.back()); }
    bool swapDone() {
        return waitFor([&] { return !session.working(); });
    }

    QThreadPool pool;
    std::shared_ptr<FixedNames> names = std::make_shared<FixedNames>();
    SwapSession session;
    test::FakeSessionHost host;
    test::TempDir dir;
};

// A header, three rows for Ann Lee and five for Bob Moreno: nine rows in all. The tests below rely
// on these counts and on Ann's rows coming first.
std::string repeatedNames() {
    std::string csv = "Name,Amount\n";
    for (int i = 0; i < 3; ++i) csv += "Ann Lee," + std::to_string(i) + "\n";
    for (int i = 0; i < 5; ++i) csv += "Bob Moreno," + std::to_string(i) + "\n";
    return csv;
}

// Compares the whole real text of an entry. Full names are stored in the key by their parts, so
// callers ask for "Bob" and "Moreno" and not for "Bob Moreno".
bool keyHolds(const tavrel::ProjectKey& key, std::u16string_view real) {
    for (const auto& entry : key.entries())
        if (entry.real == real) return true;
    return false;
}

TEST_F(SwapActionsTest, SwapsOnlyWhatIsKeptAndTheCopyRestores) {
    CORVANE_REQUIRE_PYTHON("csv");
    load(repeatedNames());
    const tavrel::ReviewItem* ann = nullptr;
    for (const auto& item : session.scan()->items)
        if (item.text == u"Ann Lee") ann = &item;
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->count, 3);
    // Leaves this one item out of the swap; the checks below expect her name in the copy and no
    // entry for either part of it in the key.
    session.exclude(ann->id);

    const QString target = QString::fromStdString((dir.path() / "out.csv").string());
    host.files.answers.push_back(target);
    // Runs while the fake dialog is open, the one moment that shows the key was persisted before
    // the user chose a path.
    host.files.whileOpen = [&] { EXPECT_EQ(host.persisted.size(), 1u) << "the key is saved before the dialog"; };
    session.swapAndSave(host);
    ASSERT_TRUE(swapDone());
    ASSERT_TRUE(waitFor([&] { return session.step() == Step::done; }));
    EXPECT_TRUE(host.problems.empty());
    ASSERT_EQ(host.files.saves.size(), 1u);
    EXPECT_EQ(host.files.saves[0].title, "Save a copy with stand-ins. Your original file isn’t changed.");
    EXPECT_TRUE(host.files.saves[0].proposedPath.endsWith("clients (stand-ins).csv"));

    // The last key persisted is the one that also carries the file name; the one saved before the
    // dialog may not have it yet.
    const tavrel::ProjectKey& saved = host.persisted.back();
    EXPECT_FALSE(keyHolds(saved, u"Ann") || keyHolds(saved, u"Lee"));
    EXPECT_TRUE(keyHolds(saved, u"Bob") && keyHolds(saved, u"Moreno"));
    EXPECT_EQ(saved.files(), std::vector<std::u16string>{u"clients.csv"});

    // Reads the copy with an independent CSV parser. Row 0 is the header, rows 1 to 3 are Ann's
    // and row 4 is the first of Bob's, so the two printed cells cover one excluded and one swapped
    // name.
    const test::CommandResult read = test::run(
        {"/usr/bin/python3", "-c",
         "import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=''))); print(rows[1][0]); print(rows[4][0])",
         target.toStdString()});
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output.substr(0, read.output.find('\n')), "Ann Lee");
    EXPECT_EQ(read.output.find("Bob Moreno"), std::string::npos);

    // Undoing the swap with the saved key must give the source text back exactly, including the
    // rows that were never swapped.
    const std::string copy = test::readFile(target.toStdString());
    const auto restored = tavrel::Restorer::restore(saved, QString::fromStdString(copy).toStdU16String());
    EXPECT_EQ(QString::fromStdU16String(restored.text).toStdString(), repeatedNames());

    const SwapSession::Outcome& outcome = *session.outcome();
    EXPECT_EQ(outcome.savedAs, "out.csv");
    // Bob's five cells; Ann's three were excluded and don't count.
    EXPECT_EQ(outcome.replaced, 5);
    // The rows before the swap are cut to a fixed number, while the rows after it are all kept:
    // the header and eight more.
    EXPECT_EQ(outcome.before.size(), SwapSession::beforeRows);
    EXPECT_EQ(outcome.after.size(), 9);
    EXPECT_EQ(outcome.after[1][0], "Ann Lee");
    EXPECT_TRUE(outcome.headerRow);
}

TEST_F(SwapActionsTest, ACancelledDialogKeepsTheEntriesButNotTheFileName) {
    load(repeatedNames());
    const std::vector<std::u16string> filesBefore = host.key->files();
    session.swapAndSave(host);  // nothing queued: the dialog is cancelled
    ASSERT_TRUE(waitFor([&] { return host.files.saves.size() == 1 && !session.working(); }));
    // Gives late events a chance to run, so that a step wrongly changed after the dialog would
    // show up in the next check.
    QTest::qWait(20);
    EXPECT_EQ(session.step(), Step::columns);
    // The grown key was persisted once, before the dialog. A second save would have added the file
    // name, which a cancelled dialog must not do.
    ASSERT_EQ(host.persisted.size(), 1u);
    EXPECT_TRUE(keyHolds(host.persisted[0], u"Moreno"));
    EXPECT_EQ(host.persisted[0].files(), filesBefore);
    EXPECT_TRUE(host.problems.empty());

    // Swapping again with the grown key offers the same stand-ins, byte for byte.
    const std::string first = [&] {
        keepPersisted();
        const QString target = QString::fromStdString((dir.path() / "a.csv").string());
        host.files.answers.push_back(target);
        session.swapAndSave(host);
        // EXPECT and not ASSERT, because a fatal assertion returns void and this lambda returns a
        // string.
        EXPECT_TRUE(waitFor([&] { return session.step() == Step::done; }));
        return test::readFile(target.toStdString());
    }();
    // The first copy left the session at done; going back to review lets the same loaded file be
    // swapped once more.
    session.setStep(Step::review);
    const QString again = QString::fromStdString((dir.path() / "b.csv").string());
    host.files.answers.push_back(again);
    keepPersisted();
    session.swapAndSave(host);
    // The third dialog: one was cancelled, one led to a.csv and this one leads to b.csv. The step
    // is no use as a signal here, as it had already been done once.
    ASSERT_TRUE(waitFor([&] { return host.files.saves.size() == 3 && !session.working(); }));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(again); }));
    EXPECT_EQ(test::readFile(again.toStdString()), first);
}

TEST_F(SwapActionsTest, KeepsEveryRowAfterTheSwap) {
    // With the header this makes 5000 rows, and the outcome must hold them all after the swap.
    load(test::customersCSV(4999));
    host.files.answers.push_back(QString::fromStdString((dir.path() / "long.csv").string()));
    session.swapAndSave(host);
    ASSERT_TRUE(waitFor([&] { return session.step() == Step::done; }));
    EXPECT_EQ(session.outcome()->after.size(), 5000);
    EXPECT_EQ(session.outcome()->before.size(), SwapSession::beforeRows);
}

TEST_F(SwapActionsTest, AKeyChangedSinceTheScanIsOutdated) {
    load(repeatedNames());
    // Another swap gave one of the planned stand-ins to a different person meanwhile.
    const auto& planned = *session.scan()->plannedKey;
    // Changed on a copy, as the loop still asks the host's present key which entries it lacks.
    tavrel::ProjectKey changed = *host.key;
    for (const auto& entry : planned.entries())
        if (!host.key->findEntry(entry.real, entry.kind)) {
            changed.add({entry.kind, u"Somebody Else" + entry.real, entry.standIn});
            break;
        }
    host.key = std::make_unique<tavrel::ProjectKey>(changed);
    session.swapAndSave(host);
    ASSERT_TRUE(waitFor([&] { return !host.problems.empty(); }));
    EXPECT_EQ(host.problems[0].title, "The file couldn’t be swapped");
    // Compared with the text of the failure itself, so the test follows the scrubber's wording and
    // checks only which case was reported.
    EXPECT_EQ(host.problems[0].message.toStdString(),
              std::string(tavrel::Scrubber::Failure(tavrel::Scrubber::Failure::Case::outdated).what()));
    // The clash is found before anything leaves the session: no key is persisted and no dialog
    // opens.
    EXPECT_TRUE(host.persisted.empty());
    EXPECT_TRUE(host.files.saves.empty());
    EXPECT_NE(session.step(), Step::done);
}

TEST_F(SwapActionsTest, ACopyThatDoesNotOpenAgainIsAProblem) {
    load(repeatedNames());
    // Stands in for the step that opens the written copy again. It throws for any content, so the
    // write succeeds and only the check after it fails.
    session.setCopyReader([](std::string, std::u16string) -> tavrel::Spreadsheet {
        throw tavrel::Failure("damaged");
    });
    host.files.answers.push_back(QString::fromStdString((dir.path() / "copy.csv").string()));
    // Set by hand so the last check can tell that a failed swap leaves the user on the step they
    // came from.
    session.setStep(Step::review);
    session.swapAndSave(host);
    ASSERT_TRUE(waitFor([&] { return !host.problems.empty(); }));
    EXPECT_EQ(host.problems[0].title, "The file couldn’t be swapped");
    EXPECT_EQ(host.problems[0].message,
              "The copy “copy.csv” was written but can’t be opened again, so it may be damaged. Don’t share it.");
    EXPECT_EQ(session.step(), Step::review);
}

// Builds a one-page document without a real PDF: three paragraphs of body text, the middle one
// empty, a footer, and one passage that may be hidden. An empty keepUnsure means the question
// about that passage is still open.
tavrel::PDFTextDocument handMadePDF(std::optional<bool> keepUnsure) {
    tavrel::PDFTextDocument pdf;
    pdf.parts = {{u"Document", {u"Ann Lee signed the lease.", u"", u"Call Ann Lee on Monday."}},
                 {u"Headers and footers", {u"Page one"}}};
    pdf.unsure = {{1, tavrel::PDFHidden::Reason::coveredMaybe, u"maybe hidden"}};
    pdf.choice.keepUnsure = keepUnsure;
    pdf.pageCount = 1;
    return pdf;
}

TEST_F(SwapActionsTest, CopiesAPDFsTextOnlyOnceTheUnsureWordsAreAnswered) {
    session.load(tavrel::Spreadsheet(handMadePDF(std::nullopt), u"lease.pdf"), *host.key);
    ASSERT_TRUE(waitFor([&] { return session.scan() != nullptr; }));
    session.swapAndCopyText(host);
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
    // copy time to appear.
    QTest::qWait(50);
    EXPECT_EQ(host.board.writes, 0);
    EXPECT_TRUE(host.persisted.empty());

    // The same document with the question answered; false is an answer just as true is, and only
    // the missing one blocks the copy.
    session.load(tavrel::Spreadsheet(handMadePDF(false), u"lease.pdf"), *host.key);
    ASSERT_TRUE(waitFor([&] { return session.scan() != nullptr; }));
    session.swapAndCopyText(host);
    ASSERT_TRUE(waitFor([&] { return session.step() == Step::done; }));
    const QString text = host.board.content;
    EXPECT_FALSE(text.contains("Ann Lee"));
    EXPECT_EQ(text.count("\n\n"), 2);  // three paragraphs, the empty one dropped
    EXPECT_TRUE(text.endsWith("\n\nPage one"));
    EXPECT_TRUE(session.outcome()->isPDF);
    // Copied text has no target path, so the outcome and the key both carry the name of the source
    // document.
    EXPECT_EQ(session.outcome()->savedAs, "lease.pdf");
    EXPECT_EQ(host.persisted.back().files(), std::vector<std::u16string>{u"lease.pdf"});

    // A clipboard that does not keep the text is a problem, not a copy.
    session.load(tavrel::Spreadsheet(handMadePDF(false), u"lease.pdf"), *host.key);
    ASSERT_TRUE(waitFor([&] { return session.scan() != nullptr; }));
    session.setStep(Step::review);
    // Clears the text of the earlier copy, so it can't pass for a successful write once the
    // clipboard drops the new one.
    host.board.content.clear();
    host.board.dropsWrites = true;
    session.swapAndCopyText(host);
    ASSERT_TRUE(waitFor([&] { return !host.problems.empty(); }));
    EXPECT_EQ(host.problems[0].title, "The text couldn’t be copied");
    EXPECT_EQ(host.problems[0].message, "The clipboard didn’t keep the text. Try again.");
    EXPECT_EQ(session.step(), Step::review);
}

// Blank lines go only between paragraphs that are kept, so an empty one leaves no double gap, and
// a list of nothing but empty ones gives an empty text.
TEST(TextJoin, DropsEmptyParagraphsAndSeparatesTheRestByABlankLine) {
    EXPECT_EQ(joinParagraphs(QStringList{"a", "", "b", "c"}), "a\n\nb\n\nc");
    EXPECT_EQ(joinParagraphs(QStringList{"", ""}), "");
}

// The row number is part of each sentence, so no two notes are equal and the count passed in is
// the number of different cells the model has to be asked about.
std::string notes(int distinct) {
    std::string csv = "Id,Notes\n";
    for (int i = 0; i < distinct; ++i)
        csv += std::to_string(i) + ",We spoke with the landlord about the broken heater number " + std::to_string(i) +
               " yesterday\n";
    return csv;
}

TEST_F(SwapActionsTest, EstimatesTheModelRun) {
    // Without a file there is nothing to ask, and both numbers are zero.
    EXPECT_EQ(session.modelEstimate(), (SwapSession::Estimate{0, 0}));
    const struct {
        int distinct;
        SwapSession::Estimate estimate;
    } cases[] = {{1, {1, 1}}, {3, {3, 2}}, {300, {200, 80}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distinct);
        load(notes(c.distinct));
        EXPECT_EQ(session.modelEstimate(), c.estimate);
    }
}

TEST_F(SwapActionsTest, AcceptsAndDismissesSuggestions) {
    // The column id counts from zero, so {0, 1} is the Notes column, the second one in the file.
    NameSuggestion column{u"tagger|column|0|1", u"Notes", tavrel::ColumnID{0, 1}, {}, NameSuggestion::Source::tagger};
    NameSuggestion name{u"model|name|quentin marlowe", u"Quentin Marlowe",
                        std::vector<tavrel::CellRef>{{0, 1, 1}}, {}, NameSuggestion::Source::model};
    names->lists.tagger = {column};
    names->lists.model = {name};
    load(notes(2));
    ASSERT_EQ(session.suggestions().size(), 2u);

    // A small file's rescan can land before the call returns, so its start is counted, and the
    // finder, as the real one, no longer offers a column that is taken as names.
    QSignalSpy rescans(&session, &SwapSession::scanningChanged);
    names->lists.tagger = {};
    session.accept(column, *host.key);
    // Accepting a column turns it into a full-name column in the scan options, which is why a new
    // scan has to follow.
    EXPECT_EQ(session.options().columnKinds.at(tavrel::ColumnID{0, 1}), tavrel::ColumnKind::fullName);
    EXPECT_GE(rescans.count(), 1);
    ASSERT_EQ(session.suggestions().size(), 1u);

    // Dismissing needs no scan to take effect; the list is checked straight after the call.
    session.dismiss(name);
    EXPECT_TRUE(session.suggestions().empty());
    // The dismissed id is kept without its source: "model|name|quentin marlowe" becomes
    // "name|quentin marlowe". That is what lets it match the tagger's suggestion for the same name
    // later on.
    EXPECT_EQ(session.dismissed(), SwapSession::DismissedSet{u"name|quentin marlowe"});
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
    // The rescan finds both again: the dismissed one stays away, also from the other source.
    names->lists.tagger = {column, NameSuggestion{u"tagger|name|quentin marlowe", u"Quentin Marlowe",
                                                  std::vector<tavrel::CellRef>{{0, 1, 1}}, {}, NameSuggestion::Source::tagger}};
    session.rescan(*host.key);
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
    // Two were offered by the finder, and the tagger's version of the dismissed name was filtered
    // out.
    ASSERT_EQ(session.suggestions().size(), 1u);
    EXPECT_EQ(session.suggestions()[0].id, column.id);
}

TEST_F(SwapActionsTest, ADismissedNameStaysAwayFromBothSourcesUntilTheNextFile) {
    const std::vector<tavrel::CellRef> cells{{0, 1, 1}};
    const NameSuggestion byTagger{u"tagger|name|quentin marlowe", u"Quentin Marlowe", cells, {},
                                  NameSuggestion::Source::tagger};
    const NameSuggestion byModel{u"model|name|quentin marlowe", u"Quentin Marlowe", cells, {},
                                 NameSuggestion::Source::model};
    names->lists.tagger = {byTagger};
    names->lists.model = {byModel};
    load(notes(2));
    ASSERT_EQ(session.suggestions().size(), 2u);
    // Dismissing the model's suggestion also removes the tagger's, as both share the part of the
    // id after the source.
    session.dismiss(byModel);
    EXPECT_TRUE(session.suggestions().empty());
    session.rescan(*host.key);
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
    EXPECT_TRUE(session.suggestions().empty());
    // Another file starts with nothing dismissed.
    load(notes(3));
    EXPECT_EQ(session.suggestions().size(), 2u);
}

TEST_F(SwapActionsTest, AModelRunLandsOnlyWhileItIsCurrent) {
    load(notes(3));
    HeldModel& model = *names->heldModel;

    // Stopped: its late answers and progress change nothing.
    session.askModel(*host.key);
    // Nothing answered yet out of three, one question for each distinct note.
    EXPECT_EQ(session.modelState(), ModelState::asking(0, 3));
    // Stopping before a worker has entered the model would prove nothing about late answers, so
    // the test waits for the first call.
    ASSERT_TRUE(waitFor([&] { return model.asked >= 1; }));
    session.stopModel();
    model.gate.release(3);
    // First the workers end, then the pause below lets events they posted reach the session on
    // this thread. Checking without either could miss an answer that still lands.
    pool.waitForDone();
    QTest::qWait(30);
    EXPECT_EQ(session.modelState(), ModelState::idle());
    EXPECT_TRUE(session.modelAnswers().empty());

    // Reset, or another file: the same.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Back to zero so the wait below sees a call of this run and not one left from the run
        // before.
        model.asked = 0;
        session.askModel(*host.key);
        ASSERT_TRUE(waitFor([&] { return model.asked >= 1; }));
        // Round 0 drops the file and round 1 replaces it, both while a worker may still hold a
        // question about the old one.
        if (round == 0) session.reset();
        else load(notes(4));
        model.gate.release(4);
        pool.waitForDone();
        QTest::qWait(30);
        EXPECT_EQ(session.modelState(), ModelState::idle());
        EXPECT_TRUE(session.modelAnswers().empty());
        // The reset left no file, and the next round needs one before it can ask the model.
        if (round == 0) load(notes(3));
    }

    // A run left alone lands, counts and rescans.
    model.hold = false;
    session.askModel(*host.key);
    // The rescan of a small file can end within the same wait, so its start is counted.
    QSignalSpy scanning(&session, &SwapSession::scanningChanged);
    ASSERT_TRUE(waitFor([&] { return session.modelState().kind == ModelState::Kind::finished; }));
    // Four answers, because the file loaded in the last round has four distinct notes.
    EXPECT_EQ(session.modelState(), ModelState::finished(4, 0, 0));
    EXPECT_EQ(session.modelAnswers().size(), 4u);
    EXPECT_GE(scanning.count(), 1);
}

TEST_F(SwapActionsTest, ASwapStopsARunningModel) {
    load(notes(3));
    session.askModel(*host.key);
    ASSERT_TRUE(waitFor([&] { return names->heldModel->asked >= 1; }));
    session.swapAndSave(host);
    // Checked right after the call, with no wait: the swap ends the run itself and does not leave
    // that to a later event.
    EXPECT_EQ(session.modelState(), ModelState::idle());
    EXPECT_FALSE(session.modelTask().has_value());
    names->heldModel->hold = false;
    names->heldModel->gate.release(10);
    // No dialog answer was queued, so the swap ends as cancelled; the single entry in saves shows
    // that it still got as far as the dialog.
    ASSERT_TRUE(waitFor([&] { return host.files.saves.size() == 1 && !session.working(); }));
    pool.waitForDone();
    QTest::qWait(30);
    // The released answers come in after the swap and must not bring the stopped run back.
    EXPECT_EQ(session.modelState(), ModelState::idle());
}

// The local model's availability follows its server while the file is in review: asked again in
// the background, changed only on a new answer, and never by an answer that went stale.
TEST_F(SwapActionsTest, TheModelsAvailabilityFollowsItsServerWithoutANewFile) {
    // Both are set before the load, so the session starts from "not available" and each question
    // stays open until the test answers it.
    names->available = false;
    names->holdProbes = true;
    load(notes(3));
    EXPECT_FALSE(session.modelAvailable());
    EXPECT_TRUE(names->probes.empty()) << "the columns step asks nothing";
    QSignalSpy changed(&session, &SwapSession::modelAvailableChanged);
    // Lets a delivered answer pass through the event loop, then returns the number of changes so
    // far. The checks below compare that running total, so 2 twice in a row means nothing changed
    // in between.
    auto landed = [&] {
        QTest::qWait(20);
        return changed.count();
    };

    session.setStep(Step::review);  // showing the review step asks
    ASSERT_EQ(names->probes.size(), 1u);
    names->answer(0, true);
    ASSERT_TRUE(waitFor([&] { return session.modelAvailable(); }));
    EXPECT_EQ(changed.count(), 1);
    session.recheckModel();
    names->answer(1, true);
    EXPECT_EQ(landed(), 1) << "the same answer notifies nobody";
    session.recheckModel();
    names->answer(2, false);
    // The total grows to 2, since this answer differs from the last one.
    EXPECT_EQ(landed(), 2);
    EXPECT_FALSE(session.modelAvailable());

    // Two questions out: only the later one counts, whichever comes back first.
    session.recheckModel();
    session.recheckModel();
    // Index 4 is the later question and its answer equals the present state. Index 3 says true and
    // would raise the count to 3 if a superseded answer were taken.
    names->answer(4, false);
    names->answer(3, true);
    EXPECT_EQ(landed(), 2);

    // An answer after a reset, or after another file came in, changes nothing.
    for (const bool anotherFile : {false, true}) {
        SCOPED_TRACE(anotherFile);
        session.recheckModel();
        // The index of the question just asked, noted before the file goes away. Answering it with
        // true would flip the state if the session still listened.
        const std::size_t late = names->probes.size() - 1;
        if (anotherFile) load(notes(4));
        else session.reset();
        names->answer(late, true);
        EXPECT_EQ(landed(), 2);
        EXPECT_FALSE(session.modelAvailable());
        if (!anotherFile) load(notes(3));
        session.setStep(Step::review);
        // Answers the question asked by showing the review step with the value the session already
        // has, so the round ends with nothing pending and the count still at 2.
        names->answer(names->probes.size() - 1, false);
    }
    session.reset();
    const std::size_t asked = names->probes.size();
    session.recheckModel();
    EXPECT_EQ(names->probes.size(), asked) << "nothing is asked without a file";

    // While a run goes nothing is asked, and an answer asked before it changes nothing.
    load(notes(3));
    // Set only after the load, so the session keeps the false it read then, as the last check of
    // this test confirms.
    names->available = true;
    session.setStep(Step::review);
    const std::size_t before = names->probes.size() - 1;
    session.askModel(*host.key);
    ASSERT_EQ(session.modelState().kind, ModelState::Kind::asking);
    names->answer(before, false);
    session.recheckModel();
    // The size is still the one noted before the run, so the recheck added no question.
    EXPECT_EQ(names->probes.size(), before + 1);
    EXPECT_EQ(landed(), 2);
    session.stopModel();
    EXPECT_FALSE(session.modelAvailable()) << "a load reads the cached answer; only a question changes it";
}

// A slow timer asks again while the review step is shown, and only then.
TEST_F(SwapActionsTest, TheReviewStepAsksAgainOnATimer) {
    names->available = false;
    names->holdProbes = true;
    // Ten milliseconds, so the test sees several rounds of the timer without a long wait.
    session.setModelRecheckInterval(10);
    load(notes(2));
    session.setStep(Step::review);
    // Showing the step accounts for one question, so three can be reached only if the timer asks
    // as well, even while earlier ones are unanswered.
    ASSERT_TRUE(waitFor([&] { return names->probes.size() >= 3; }));
    // The newest question is answered because an answer to a superseded one is ignored.
    names->answer(names->probes.size() - 1, true);
    ASSERT_TRUE(waitFor([&] { return session.modelAvailable(); }));
    session.setStep(Step::columns);
    const std::size_t asked = names->probes.size();
    // Eight times the interval, long enough for a timer that was still running to ask again.
    QTest::qWait(80);
    EXPECT_EQ(names->probes.size(), asked);
}

// The application model as the swap's host: the key file on disk grows before the dialog opens
// and names the copy only once it is written.
class SwapWithTheAppModel : public test::ModelFixture {
protected:
    // Loads the key from the store each time, so the result shows what is on disk and not what the
    // model holds in memory. If the file is gone the test is marked as failed, and a fresh key is
    // returned only so the caller can go on.
    tavrel::ProjectKey stored(const tavrel::UUID& id) const {
        for (const tavrel::KeyFile& file : store.loadKeyFiles())
            if (file.id() == id) return file.open(test::secretOf('k'));
        ADD_FAILURE() << "the key file is gone";
        return makeKey();
    }
};

TEST_F(SwapWithTheAppModel, SavesTheGrownKeyBeforeTheDialogAndNamesOnlyAWrittenCopy) {
    const tavrel::KeyFile file = addKeyringKey(u"Clients", 1);
    AppModel& app = makeModel();
    ASSERT_NE(app.openKey(), nullptr);
    SwapSession& session = app.swap();
    session.load(openDocument(repeatedNames(), u"clients.csv"), *app.openKey());
    ASSERT_TRUE(waitFor([&] { return !session.scanning() && session.scan(); }));
    session.setStep(Step::review);

    int dialogs = 0;
    // Runs in each dialog of this test. Both times the new entries must be on disk already and the
    // list of files still empty; in the second one that also shows the cancelled swap left no file
    // name behind.
    prompter.whileOpen = [&] {
        ++dialogs;
        const tavrel::ProjectKey onDisk = stored(file.id());
        EXPECT_TRUE(keyHolds(onDisk, u"Moreno")) << "the key is saved before the dialog";
        EXPECT_TRUE(onDisk.files().empty());
    };
    session.swapAndSave(app);  // cancelled
    ASSERT_TRUE(waitFor([&] { return dialogs == 1 && !session.working(); }));
    EXPECT_EQ(session.step(), Step::review);
    EXPECT_TRUE(stored(file.id()).files().empty());
    // The open key in memory has to grow with the file, or the next swap would start from a key
    // that lacks the saved entries.
    EXPECT_TRUE(keyHolds(*app.openKey(), u"Moreno"));

    const QString target = test::qpath(home.path() / "copy.csv");
    prompter.answers.push_back(target);
    session.swapAndSave(app);
    ASSERT_TRUE(waitFor([&] { return session.step() == Step::done; }));
    EXPECT_EQ(dialogs, 2);
    EXPECT_FALSE(app.problem().has_value());
    EXPECT_TRUE(QFile::exists(target));
    // Disk and memory are checked separately, as the name is added in a second save after the copy
    // is written.
    EXPECT_EQ(stored(file.id()).files(), std::vector<std::u16string>{u"clients.csv"});
    EXPECT_EQ(app.openKey()->files(), std::vector<std::u16string>{u"clients.csv"});
}

// The key save split for the pool: written on a worker thread, then taken on the main thread
// unless the key was locked meanwhile; a key that is not open can't be saved at all.
TEST_F(SwapWithTheAppModel, AKeyWrittenOnAWorkerIsTakenUnlessItWasLockedMeanwhile) {
    const tavrel::KeyFile file = addKeyringKey(u"Clients", 1);
    AppModel& app = makeModel();
    ASSERT_NE(app.openKey(), nullptr);
    for (const bool lockMeanwhile : {false, true}) {
        SCOPED_TRACE(lockMeanwhile);
        if (!app.openKey()) app.reopenWithKeyring(file.id());
        ASSERT_NE(app.openKey(), nullptr);
        // A copy, so the open key stays without the new entry until adopt hands it over.
        tavrel::ProjectKey grown = *app.openKey();
        // A different name in each round, so finding it proves this round's write and not the one
        // before.
        const std::u16string real = lockMeanwhile ? u"Ngozi" : u"Quentin";
        grown.add({tavrel::EntryKind::firstName, real, u"Stand" + real});
        SessionHost::KeySaver saver = app.keySaver(file.id());
        // Waits for the worker before going on, which puts the write strictly ahead of a lock and
        // keeps the captured references valid.
        QtConcurrent::run([&] { saver.write(grown); }).waitForFinished();
        if (lockMeanwhile) app.lockAll();
        // Created after the lock, so only the signal sent by adopt is counted.
        QSignalSpy keys(&app, &AppModel::keysChanged);
        saver.adopt(grown);
        // Holds in both rounds: the write came before the lock, so locking loses no entry from the
        // file.
        EXPECT_TRUE(keyHolds(stored(file.id()), real));
        EXPECT_EQ(keys.count(), 1);
        ASSERT_NE(app.listedFile(file.id()), nullptr);
        // The model's list must carry the bytes now in the store, locked or not, or a later
        // opening would use an outdated file.
        EXPECT_EQ(app.listedFile(file.id())->data(), store.loadKeyFiles().at(0).data());
        // Adopting must not open a key that was locked in the meantime.
        if (lockMeanwhile) EXPECT_EQ(app.openKey(), nullptr);
        else EXPECT_TRUE(keyHolds(*app.openKey(), real));
    }
    // The last round left the key locked, so there is no open key to save.
    EXPECT_THROW(app.keySaver(file.id()), std::exception);
}

// With no model given, the finder reports none and starts none, and a session built on it ignores
// the request to ask and stays idle.
TEST(EngineNameSuggestions, OffersNoModelWhenNoneIsConfigured) {
    auto names = std::make_shared<EngineNameSuggestions>(nullptr);
    EXPECT_FALSE(names->modelAvailable());
    EXPECT_EQ(names->startModel(), nullptr);
    SwapSession session;
    session.setNameSuggestions(names);
    session.load(openDocument(notes(2), u"notes.csv"), makeKey());
    EXPECT_FALSE(session.modelAvailable());
    session.askModel(makeKey());
    EXPECT_EQ(session.modelState(), ModelState::idle());
    // Lets the background scan end before the session goes out of scope.
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
}

}  // namespace
}  // namespace corvane
