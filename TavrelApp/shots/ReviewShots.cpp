// The review and done steps of the swap wizard.

#include "TavrelApp/DoneStep.hpp"
#include "TavrelApp/ReviewStep.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/shots/Screens.hpp"

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QTest>

#include <cstdio>
#include <QVBoxLayout>

namespace {

using namespace corvane;

// Keeps copies in memory, so drawing a screen never touches the desktop's clipboard.
class MemoryClipboard final : public Clipboard {
public:
    QString text() const override { return text_; }
    bool setText(const QString& text) override {
        // The member holds exactly what was passed in, so there is nothing to read back and the
        // answer is true without a comparison.
        text_ = text;
        return true;
    }

private:
    QString text_;
};

// A key without entries, built from fixed values so that each run starts from the same one. The
// identifier is dereferenced unchecked and must stay a well-formed UUID.
tavrel::ProjectKey shotKey() {
    return tavrel::ProjectKey(u"Clients", *tavrel::UUID::parse(std::string_view("2B8F4C1A-7D3E-4A5B-9C6D-0E1F2A3B4C5D")),
                              tavrel::codec::dateFromUnixSeconds(1767225600),
                              tavrel::crypto::SecretBytes(std::string(tavrel::ProjectKey::secretLength, '\x2a')));
}

// Suggestions fixed for the screen, with a local model when asked.
class ShotNames final : public NameSuggestions {
public:
    // Filled by review() before the session gets this object; left empty, it means no suggestions.
    Lists lists;
    bool available = false;
    // Ignores the table, the scan, the options and the model's answers and returns a copy of the
    // prepared lists, so what is suggested does not hang on the scan's findings.
    Lists suggest(const tavrel::Spreadsheet&, const tavrel::Scan&, const tavrel::ScanOptions&,
                  const std::vector<ModelAnswer>&) const override {
        return lists;
    }
    bool modelAvailable() const override { return available; }
};

// Gives the pages an open key and a clipboard in memory; saving the key, reporting a problem and
// switching tabs do nothing.
class ShotHost final : public SessionHost {
public:
    tavrel::ProjectKey key = shotKey();
    // Points into this host, so the pointer is valid only while the host lives.
    const tavrel::ProjectKey* openKey() const override { return &key; }
    void persist(const tavrel::ProjectKey&) override {}
    void problem(const QString&, const QString&) override {}
    void setTab(AppTab) override {}
    FilePrompter& prompter() override { return prompter_; }
    Clipboard& clipboard() override { return clipboard_; }

private:
    DialogFilePrompter prompter_;
    MemoryClipboard clipboard_;
};

// Holds what the page shows for as long as the screen is up.
class StepScreen final : public QWidget {
public:
    StepScreen() { resize(900, 640); }
    ShotHost host;
    SwapSession session;
};

// Writes a swap's outcome by hand, without running one. Before gets the header and six rows, 7 in
// all; after gets the same plus 40 filler rows, 47 in all. The replaced count is a free number and
// is not derived from the rows.
SwapSession::Outcome sheetOutcome() {
    SwapSession::Outcome outcome;
    outcome.savedAs = QStringLiteral("clients (stand-ins).csv");
    outcome.replaced = 1234;
    outcome.headerRow = true;
    const QStringList header{QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("Plan"), QStringLiteral("Email"),
                             QStringLiteral("Phone"), QStringLiteral("Notes")};
    outcome.before.push_back(header);
    outcome.after.push_back(header);
    const char* names[][2] = {{"Ann Lee", "Maren Holt"}, {"Bob Moreno", "Tobias Wren"}, {"Carla Okafor", "Liesel Dunn"},
                              {"David Schmidt", "Corwin Ash"}, {"Erin Tanaka", "Odile Marsh"}, {"Frank Walsh", "Bastian Fell"}};
    int i = 0;
    for (const auto& pair : names) {
        const QString real = QString::fromUtf8(pair[0]), standIn = QString::fromUtf8(pair[1]);
        const QString mail = real.toLower().replace(QLatin1Char(' '), QLatin1Char('.')) + QStringLiteral("@gmail.com");
        const QString fake = standIn.toLower().replace(QLatin1Char(' '), QLatin1Char('.')) + QStringLiteral("@example.org");
        // The row number drives the varying digits: i = 0 gives Id 100 and a phone ending in 5310,
        // i = 5 gives 105 and 5315. Starting at 10 keeps the inserted part at two digits.
        outcome.before.push_back({QString::number(100 + i), real, QStringLiteral("Gold"), mail,
                                  QStringLiteral("(415) 867-53%1").arg(10 + i), QStringLiteral("Called about renewal")});
        outcome.after.push_back({QString::number(100 + i), standIn, QStringLiteral("Gold"), fake,
                                 QStringLiteral("(212) 555-01%1").arg(10 + i), QStringLiteral("Called about renewal")});
        ++i;
    }
    // Ids 200 to 239. These rows have two cells where the header has six, so code that reads the
    // rows cannot assume equal lengths. They make the sheet long enough for the range that
    // doneSheet copies.
    for (int r = 0; r < 40; ++r) outcome.after.push_back({QString::number(200 + r), QStringLiteral("Someone Else")});
    return outcome;
}

std::unique_ptr<QWidget> doneSheet() {
    auto screen = std::make_unique<StepScreen>();
    // The outcome is in the session before the page is built on it, so the page can read it from
    // the start.
    screen->session.setOutcome(sheetOutcome());
    auto* layout = new QVBoxLayout(screen.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new DoneStep(screen->host, screen->session, screen.get());
    layout->addWidget(page);
    // Both numbers fall within the filler rows, which begin after the header and six named rows.
    // The copy is made after the page is in place, so the screen shows its state after copying.
    page->copyRange(10, 30);
    return screen;
}

// Shows the done page for a document instead of a table. The count of 3 fits the text: in the
// middle paragraph the name, the street address and the email differ, while the first and last
// paragraphs are equal on both sides.
std::unique_ptr<QWidget> doneDocument() {
    auto screen = std::make_unique<StepScreen>();
    SwapSession::Outcome outcome;
    outcome.savedAs = QStringLiteral("lease (stand-ins).docx");
    outcome.replaced = 3;
    outcome.isDocument = true;
    const QString before[] = {
        QStringLiteral("Lease agreement"),
        QStringLiteral("This lease is made between Ann Lee, of 14 Birch Lane, Dunmore, and the landlord named below, "
                       "who can be reached at ann.lee@gmail.com for anything about the flat or its keys."),
        QStringLiteral("Rent is due on the first day of each month.")};
    const QString after[] = {
        QStringLiteral("Lease agreement"),
        QStringLiteral("This lease is made between Maren Holt, of 221 Baker Street, Springfield, and the landlord named "
                       "below, who can be reached at maren.holt@example.org for anything about the flat or its keys."),
        QStringLiteral("Rent is due on the first day of each month.")};
    // Before and after are lists of rows, so each paragraph goes in as a row with a single cell.
    for (const QString& p : before) outcome.before.push_back({p});
    for (const QString& p : after) outcome.after.push_back({p});
    screen->session.setOutcome(outcome);
    auto* layout = new QVBoxLayout(screen.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new DoneStep(screen->host, screen->session, screen.get());
    layout->addWidget(page);
    page->copyText();
    return screen;
}

// The suggestions in review() point into this table by position, so moving a row or column here
// means changing the indices there.
const char* clientsCSV =
    "Name,Email,Phone,Address,Notes,Contact\n"
    "Ann Lee,ann.lee@gmail.com,(415) 867-5309,14 Birch Lane,Renewal call went well; Bubba wants the gold plan,Zed Quill\n"
    "Bob Moreno,bob.moreno@gmail.com,(415) 867-5310,221 Elm Street,Asked for an invoice copy,Ona Fisk\n"
    "Carla Okafor,carla@okafor.net,(415) 867-5311,9 Harbor Road,Prefers email,Lio Brandt\n"
    "David Schmidt,d.schmidt@gmail.com,(415) 867-5312,77 Pine Avenue,Met Bubba at the fair,Ula Stern\n";

// Builds the review page in the order its data needs: suggestions into the session, then the
// table, then the wait for the scan, then the step, and the page last. Without suggestions the
// lists stay empty and no local model is reported.
std::unique_ptr<QWidget> review(bool withSuggestions) {
    auto screen = std::make_unique<StepScreen>();
    auto names = std::make_shared<ShotNames>();
    if (withSuggestions) {
        names->available = true;
        NameSuggestion cells;
        cells.id = u"cells|bubba";
        cells.text = u"Bubba";
        // Sheet, row and column, counted from 0 with the header as row 0: {0, 1, 4} is the Notes
        // cell of Ann Lee and {0, 4, 4} that of David Schmidt, the two cells that mention Bubba.
        cells.target = std::vector<tavrel::CellRef>{{0, 1, 4}, {0, 4, 4}};
        cells.samples = {u"Renewal call went well; Bubba wants the gold plan"};
        NameSuggestion column;
        column.id = u"column|5";
        column.text = u"Contact";
        // Column 5, counted from 0, is Contact, the last one; the samples are its first three
        // values below the header.
        column.target = tavrel::ColumnID{0, 5};
        column.samples = {u"Zed Quill", u"Ona Fisk", u"Lio Brandt"};
        names->lists.tagger = {cells, column};
    }
    screen->session.setNameSuggestions(names);
    screen->session.load(tavrel::Spreadsheet(std::string(clientsCSV), u"clients.csv"), screen->host.key);
    // Waiting this way keeps the event loop running, so the scan's result can arrive. After 30
    // seconds it gives up with a message and the screen is still drawn from what the session
    // holds.
    if (!QTest::qWaitFor([&] { return !screen->session.scanning(); }, 30000)) std::fprintf(stderr, "the scan did not land\n");
    screen->session.setStep(SwapSession::Step::review);
    auto* layout = new QVBoxLayout(screen.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Built after the wait and the step change, so the page starts from a session already at
    // review.
    layout->addWidget(new ReviewStep(screen->host, screen->session, screen.get()));
    return screen;
}

// Runs while statics are initialised. The two review screens need a lambda because a registered
// function takes no arguments, and each fixes the flag for its screen.
const bool registered = [] {
    shots::add({QStringLiteral("review-suggestions"), [] { return review(true); }});
    shots::add({QStringLiteral("review-plain"), [] { return review(false); }});
    shots::add({QStringLiteral("done-sheet"), doneSheet});
    shots::add({QStringLiteral("done-document"), doneDocument});
    return true;
}();

}  // namespace
