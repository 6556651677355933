// The Restore tab: the drop zone with an empty paste half, a result card with samples and a saved
// copy, the card of a file without this key's stand-ins, and restored pasted text.

#include "TavrelApp/RestoreSession.hpp"
#include "TavrelApp/RestoreView.hpp"
#include "TavrelApp/SessionHost.hpp"
#include "TavrelApp/platform/Clipboard.hpp"
#include "TavrelApp/platform/FilePrompter.hpp"
#include "TavrelApp/shots/Screens.hpp"

#include "TavrelKit/core/Codec.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

using namespace corvane;

// Answers every save with a file in a folder of its own.
class ShotPrompter final : public FilePrompter {
public:
    std::optional<QString> chooseOpen(const Open&) override { return std::nullopt; }
    std::optional<QString> chooseSave(const Save& request) override {
        // Only the file name of the proposal is used, so the copy lands in the temporary folder
        // whatever folder was proposed.
        return folder_.filePath(QFileInfo(request.proposedPath).fileName());
    }

private:
    // Deleted with its contents when the prompter goes, so a saved copy lasts as long as the
    // screen's host.
    QTemporaryDir folder_;
};

// Builds the key from fixed values, so each run draws the same screen. The parsed identifier is
// dereferenced without a check, so the literal must stay a well-formed UUID.
tavrel::ProjectKey shotKey() {
    tavrel::ProjectKey key(u"Clients", *tavrel::UUID::parse(std::string_view("2B8F4C1A-7D3E-4A5B-9C6D-0E1F2A3B4C5D")),
                           tavrel::codec::dateFromUnixSeconds(1767225600),
                           tavrel::crypto::SecretBytes(std::string(tavrel::ProjectKey::secretLength, '\x2a')));
    key.add({tavrel::EntryKind::firstName, u"Ada", u"Maren"});
    key.add({tavrel::EntryKind::lastName, u"Lovelace", u"Holt"});
    key.add({tavrel::EntryKind::phone, u"(415) 867-5309", u"(212) 555-0134"});
    key.add({tavrel::EntryKind::email, u"ada@analytical.co.uk", u"maren.holt@example.org"});
    return key;
}

// The least a restore page needs around it: there is no open key, and saving the key, reporting a
// problem and switching tabs do nothing. Saves are answered by ShotPrompter without a dialog, so
// drawing a screen does not wait for a user.
class ShotHost final : public SessionHost {
public:
    const tavrel::ProjectKey* openKey() const override { return nullptr; }
    void persist(const tavrel::ProjectKey&) override {}
    void problem(const QString&, const QString&) override {}
    void setTab(AppTab) override {}
    FilePrompter& prompter() override { return prompter_; }
    Clipboard& clipboard() override { return clipboard_; }

private:
    ShotPrompter prompter_;
    SystemClipboard clipboard_;
};

// Holds the host and the session the view shows, for as long as the screen is up.
class RestoreScreen final : public QWidget {
public:
    RestoreScreen() {
        resize(930, 1000);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RestoreView(host, session, this);
        layout->addWidget(view);
    }
    ShotHost host;
    RestoreSession session;
    RestoreView* view = nullptr;

    // Puts a finished result in the session without reading a file. The intake is begun and
    // finished in one statement, and finishIntake receives the very value beginIntake returned.
    void showResult(std::shared_ptr<RestoreSession::Ready> ready) {
        session.finishIntake(session.beginIntake(), std::move(ready), std::nullopt);
    }
};

std::shared_ptr<RestoreSession::Ready> ready(int64_t count) {
    auto result = std::make_shared<RestoreSession::Ready>();
    result->fileName = QStringLiteral("clients (stand-ins).xlsx");
    result->count = count;
    if (count > 0)
        result->sample = {{QStringLiteral("Maren Holt"), QStringLiteral("Ada Lovelace")},
                          {QStringLiteral("maren.holt@example.org"), QStringLiteral("ada@analytical.co.uk")},
                          {QStringLiteral("(212) 555-0134"), QStringLiteral("(415) 867-5309")},
                          {QStringLiteral("Tobias Wren called about the invoice for 14 Birch Lane, Dunmore"),
                           QStringLiteral("Ben Carter called about the invoice for 221 Baker Street, Springfield")},
                          {QStringLiteral("Liesel"), QStringLiteral("Cleo")},
                          {QStringLiteral("Corwin Ash"), QStringLiteral("Dev Patel")}};
    return result;
}

// A new session has no result and no pasted text, so the view shows its opening state.
std::unique_ptr<QWidget> dropZone() { return std::make_unique<RestoreScreen>(); }

std::unique_ptr<QWidget> card() {
    auto screen = std::make_unique<RestoreScreen>();
    screen->showResult(ready(1234));
    // Needs the result set just above. The host's prompter supplies the path at once, which brings
    // the card to its saved state.
    screen->session.saveRestoredCopy(screen->host);
    return screen;
}

std::unique_ptr<QWidget> cardNone() {
    auto screen = std::make_unique<RestoreScreen>();
    screen->showResult(ready(0));
    return screen;
}

std::unique_ptr<QWidget> pasted() {
    auto screen = std::make_unique<RestoreScreen>();
    screen->session.setPasted(QStringLiteral("Hi Maren Holt,\n\nthanks for the list. I called (212) 555-0134 and "
                                             "wrote to maren.holt@example.org.\n"));
    // The session gets its key as an argument here, because the host reports none open. The text
    // is set first, as it is what this call restores.
    screen->session.restorePasted(shotKey());
    return screen;
}

// The lambda runs while the program initialises its statics, which puts these screens in the list
// without a call from elsewhere; the constant exists only to trigger it.
const bool registered = [] {
    shots::add({QStringLiteral("restore-dropzone"), dropZone});
    shots::add({QStringLiteral("restore-card"), card});
    shots::add({QStringLiteral("restore-card-none"), cardNone});
    shots::add({QStringLiteral("restore-paste"), pasted});
    return true;
}();

}  // namespace
