// The swap wizard in the main window: a CSV dropped on the start screen, then its columns, review
// and done pages, each over a model of its own in a temporary folder with an in-memory keyring.

#include "TavrelApp/DetailView.hpp"
#include "TavrelApp/MainWindow.hpp"
#include "TavrelApp/SwapIntake.hpp"
#include "TavrelApp/SwapSession.hpp"
#include "TavrelApp/shots/Screens.hpp"
#include "TavrelApp/shots/ShotSeams.hpp"

#include "TavrelKit/key/KeyFile.hpp"
#include "TavrelKit/system/Crypto.hpp"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

using namespace corvane;
using Step = SwapSession::Step;

const char* const customers =
    "Name,Email,Phone,Address,Note\n"
    "Alice Morgan,alice.morgan@mailbox.com,(415) 867-5309,\"1200 Baker Street, Oakland, CA 94612\",Renewal in March\n"
    "Brian Keller,brian.keller@corpmail.com,(312) 555-2671,\"77 Elm Avenue, Springfield, IL 62704\",Prefers email\n"
    "Carmen Ortiz,cortiz@homenet.org,(646) 555-4410,\"450 Pine Road, Austin, TX 78701\",Called Bubba twice\n"
    "David Chen,dchen@webpost.net,(206) 555-9021,\"18 Lake Drive, Seattle, WA 98101\",New client\n";

// A model with one open keyring key, in the Swap mode.
struct World : shots::ModelWorld {
    World() {
        files.saveTo = dir.path() + QStringLiteral("/customers (stand-ins).csv");
        settings.setLastKey(QString::fromStdString(keyringKey(u"Spring customer survey", 0).string()));
        make().setTab(AppTab::swap);
    }
};

// The window after the page `step` of a CSV's swap is reached through the real intake and pages.
std::unique_ptr<QWidget> windowAt(Step step) {
    auto* world = new World;
    auto window = std::make_unique<MainWindow>(*world->model);
    world->setParent(window.get());
    window->resize(1180, 760);
    SwapSession& session = world->model->swap();
    auto settle = [&] {
        (void)QTest::qWaitFor([&] { return !session.working() && !session.scanning(); }, 60000);
    };
    if (step == Step::start) return window;
    const QString path = world->dir.path() + QStringLiteral("/customers.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(customers) < 0) return window;
    file.close();
    if (const tavrel::ProjectKey* key = world->model->openKey()) openFileForSwap(path, session, *key);
    settle();
    if (step == Step::columns) return window;
    session.setStep(Step::review);
    if (step == Step::review) return window;
    if (auto* swap = window->findChild<QPushButton*>(QStringLiteral("swap"))) swap->click();
    settle();
    return window;
}

const bool registered = shots::add({QStringLiteral("flow-window-start"), [] { return windowAt(Step::start); }}) &&
                        shots::add({QStringLiteral("flow-window-columns"), [] { return windowAt(Step::columns); }}) &&
                        shots::add({QStringLiteral("flow-window-review"), [] { return windowAt(Step::review); }}) &&
                        shots::add({QStringLiteral("flow-window-done"), [] { return windowAt(Step::done); }});

}  // namespace
