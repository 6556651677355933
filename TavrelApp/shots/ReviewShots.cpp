// The review and done steps of the swap wizard.

#include "TavrelApp/DoneStep.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/shots/Screens.hpp"

#include <QVBoxLayout>

namespace {

using namespace corvane;

// Keeps copies in memory, so drawing a screen never touches the desktop's clipboard.
class MemoryClipboard final : public Clipboard {
public:
    QString text() const override { return text_; }
    bool setText(const QString& text) override {
        text_ = text;
        return true;
    }

private:
    QString text_;
};

class ShotHost final : public SessionHost {
public:
    const tavrel::ProjectKey* openKey() const override { return nullptr; }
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
        outcome.before.push_back({QString::number(100 + i), real, QStringLiteral("Gold"), mail,
                                  QStringLiteral("(415) 867-53%1").arg(10 + i), QStringLiteral("Called about renewal")});
        outcome.after.push_back({QString::number(100 + i), standIn, QStringLiteral("Gold"), fake,
                                 QStringLiteral("(212) 555-01%1").arg(10 + i), QStringLiteral("Called about renewal")});
        ++i;
    }
    for (int r = 0; r < 40; ++r) outcome.after.push_back({QString::number(200 + r), QStringLiteral("Someone Else")});
    return outcome;
}

std::unique_ptr<QWidget> doneSheet() {
    auto screen = std::make_unique<StepScreen>();
    screen->session.setOutcome(sheetOutcome());
    auto* layout = new QVBoxLayout(screen.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new DoneStep(screen->host, screen->session, screen.get());
    layout->addWidget(page);
    page->copyRange(10, 30);
    return screen;
}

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

const bool registered = [] {
    shots::add({QStringLiteral("done-sheet"), doneSheet});
    shots::add({QStringLiteral("done-document"), doneDocument});
    return true;
}();

}  // namespace
