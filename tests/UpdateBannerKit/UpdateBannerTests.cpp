/*
 * Runs the banner, its host, its view and the user driver together against real Qt widgets, with a
 * fake badge and a recording standard driver at the edges. Most offers enter through the driver's
 * updateFound, show as a bar in the active window, and leave through a choice that answers the
 * engine's reply. Other tests call present directly when no engine reply is needed. The tests
 * share the application's list of top-level windows, so the fixture closes leftovers before and
 * after each one.
 */
#include "UpdateBannerKit/UpdateBanner.hpp"
#include "UpdateBannerKit/UpdateBannerHost.hpp"
#include "UpdateBannerKit/UpdateBannerUserDriver.hpp"
#include "UpdateBannerKit/UpdateBannerView.hpp"

#include "support/RecordingDriver.hpp"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::FakeBadge;
using corvane::test::RecordingDriver;

namespace {

// Both version fields get the same text, so a test can look for it whichever one is displayed.
// Without a description the offer has no notes.
UpdateItem item(const QString& version, std::optional<QString> description = std::nullopt) {
    UpdateItem i;
    i.version = version;
    i.displayVersion = version;
    i.description = std::move(description);
    return i;
}

// Made for passing straight to UpdateBanner::present, which bypasses the driver and its reply.
UpdateBannerOffer offer(const QString& notes = {}, std::optional<QUrl> url = std::nullopt) {
    return UpdateBannerOffer{QStringLiteral("Corvane"), QStringLiteral("2.0"), QStringLiteral("1.0"), notes, url,
                             UpdateBannerStage::notDownloaded};
}

// Every top-level window the last test left is closed, so window picks start clean.
void closeAllWindows() {
    // topLevelWidgets returns a list of its own, so closing windows does not disturb the loop.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
    QCoreApplication::processEvents();
    // With no event loop running, processEvents leaves deferred deletions pending. They are sent
    // by hand so that widgets given to deleteLater are really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Owns one banner with its driver and at most one main window. The badge sink and the standard
// driver are handed over during SetUp, and raw pointers are kept to look into them.
class BannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        closeAllWindows();
        auto badge = std::make_unique<FakeBadge>();
        // The pointer is taken before the move, which leaves the local unique_ptr empty.
        badge_ = badge.get();
        banner_.setBadgeSink(std::move(badge));
        // Links are recorded here, so no test starts a browser.
        banner_.setUrlOpener([this](const QUrl& url) { opened_ << url; });
        auto standard = std::make_unique<RecordingDriver>();
        standard_ = standard.get();
        driver_ = std::make_unique<UpdateBannerUserDriver>(banner_, std::move(standard));
    }
    void TearDown() override {
        // The driver goes first, while the banner it was built on and the windows still exist.
        // standard_ must not be used after this.
        driver_.reset();
        closeAllWindows();
    }

    // A main window with a toolbar of its own, shown and active.
    QMainWindow& showMainWindow(int width = 800, int height = 600) {
        // Assigning here deletes the window of an earlier call, so references returned before are
        // then invalid.
        window_ = std::make_unique<QMainWindow>();
        window_->setObjectName(QStringLiteral("main"));
        auto* tools = window_->addToolBar(QStringLiteral("Tools"));
        tools->setObjectName(QStringLiteral("AppToolBar"));
        tools->addAction(QStringLiteral("Open"));
        window_->setCentralWidget(new QLabel(QStringLiteral("content")));
        window_->resize(width, height);
        window_->show();
        window_->activateWindow();
        // ASSERT macros need a function returning void, so a window that is not exposed is
        // recorded and the test goes on. Activation is waited for but not required, because some
        // platforms refuse it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        (void)QTest::qWaitForWindowActive(window_.get(), 1000);
        return *window_;
    }

    // Offers an update from a background check and returns what its reply was answered with.
    std::shared_ptr<std::optional<UpdateUserChoice>> offerInBanner(const UpdateItem& i = item("2.0")) {
        // Shared between the reply and the test, so it stays valid whichever goes first. An empty
        // optional means that the engine has had no answer yet.
        auto answer = std::make_shared<std::optional<UpdateUserChoice>>();
        driver_->updateFound(i, UpdateState{false, UpdateState::notDownloaded},
                             UpdateReply([answer](UpdateUserChoice c) { *answer = c; }));
        return answer;
    }

    // Looks the bar up by object name. A bar already taken out can still be found until its
    // deferred deletion has run.
    QToolBar* barToolBar() const { return window_ ? window_->findChild<QToolBar*>(QStringLiteral("UpdateBannerToolBar")) : nullptr; }
    // The order comes from this list of actions and not from the layout, so the result tells which
    // buttons exist and what they say, not where they stand.
    QStringList buttonTexts() {
        QStringList texts;
        for (auto action : {UpdateBannerAction::whatsNew, UpdateBannerAction::skip, UpdateBannerAction::later,
                            UpdateBannerAction::install})
            if (auto* b = banner_.host().bar() ? banner_.host().bar()->button(action) : nullptr)
                texts << b->text();
        return texts;
    }

    // Members are destroyed in reverse order, so driver_ would go before the banner_ it refers to
    // even without TearDown.
    UpdateBanner banner_;
    FakeBadge* badge_ = nullptr;
    RecordingDriver* standard_ = nullptr;
    std::unique_ptr<UpdateBannerUserDriver> driver_;
    std::unique_ptr<QMainWindow> window_;
    QList<QUrl> opened_;
};

TEST_F(BannerTest, BadgeIsOnlyEverOurs) {
    // The badge does not depend on a bar being shown, so these cases need no window.
    banner_.setAttachesToWindows(false);
    struct Case {
        const char* name;
        std::optional<QString> before;       // badge when the offer arrives
        std::optional<QString> changedTo;    // someone else's change while it shows
        std::optional<QString> whileShown;   // expected while the offer shows
        std::optional<QString> after;        // expected after the choice
    };
    // A foreign "3" is kept throughout. A free or empty badge becomes "1" and is cleared by the
    // choice, unless someone has changed it to "2" meanwhile. A "1" that was there before counts
    // as ours and is cleared too.
    const Case cases[] = {
        {"Foreign", QStringLiteral("3"), std::nullopt, QStringLiteral("3"), QStringLiteral("3")},
        {"Free", std::nullopt, std::nullopt, QStringLiteral("1"), std::nullopt},
        {"Empty", QString(), std::nullopt, QStringLiteral("1"), std::nullopt},
        {"ChangedByOthers", std::nullopt, QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2")},
        {"AlreadyOne", QStringLiteral("1"), std::nullopt, QStringLiteral("1"), std::nullopt},
    };
    for (const Case& c : cases) {
        // The rows share one banner and one badge, so the starting value is set anew for each.
        badge_->value = c.before;
        banner_.present(offer(), [](UpdateBannerChoice) {});
        EXPECT_EQ(badge_->value, c.whileShown) << c.name;
        if (c.changedTo)
            badge_->value = c.changedTo;
        banner_.choose(UpdateBannerChoice::later);
        EXPECT_EQ(badge_->value, c.after) << c.name;
        EXPECT_FALSE(banner_.badgeIsOurs()) << c.name;
    }
}

TEST_F(BannerTest, WithoutDockBadgeNeitherBadgeNorAnnouncement) {
    banner_.setAttachesToWindows(false);
    banner_.setUsesDockBadge(false);
    // The spy has to be connected before present, or it would miss the signal.
    QSignalSpy announced(&banner_, &UpdateBanner::announced);
    banner_.present(offer(), [](UpdateBannerChoice) {});
    EXPECT_EQ(badge_->value, std::nullopt);
    EXPECT_EQ(announced.count(), 0);

    banner_.setUsesDockBadge(true);
    banner_.present(offer(), [](UpdateBannerChoice) {});
    // This has to be an ASSERT, because at(0) on an empty list would abort the program.
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(),
              QStringLiteral("Corvane 2.0 is available. The update bar is at the top of the window."));
}

TEST_F(BannerTest, ChoicesAnswerTheEngineOnce) {
    showMainWindow();
    struct Case { UpdateBannerChoice choice; UpdateUserChoice answer; bool framed; };
    // Later is reported to the engine as dismiss. Install is the one choice that also leaves a
    // frame behind, the place of the window that held the bar.
    const Case cases[] = {
        {UpdateBannerChoice::later, UpdateUserChoice::dismiss, false},
        {UpdateBannerChoice::skip, UpdateUserChoice::skip, false},
        {UpdateBannerChoice::install, UpdateUserChoice::install, true},
    };
    // The rows reuse one window, so each offer must attach again after the choice before it took
    // the bar down. Install comes last because its frame would otherwise be present in the rows
    // that expect none.
    for (const Case& c : cases) {
        auto answer = offerInBanner();
        ASSERT_TRUE(banner_.offer());
        ASSERT_EQ(banner_.host().window(), window_.get());
        banner_.choose(c.choice);
        EXPECT_EQ(*answer, c.answer);
        EXPECT_FALSE(banner_.offer());
        EXPECT_EQ(driver_->installFrame().has_value(), c.framed);
        if (c.framed) {
            EXPECT_EQ(*driver_->installFrame(), window_->frameGeometry());
        }
        // A second choice finds no handler and changes nothing.
        banner_.choose(UpdateBannerChoice::skip);
        EXPECT_EQ(*answer, c.answer);
    }
    // None of the three choices involves the standard driver.
    EXPECT_TRUE(standard_->calls.isEmpty());
}

TEST_F(BannerTest, ShowFullWindowHandsTheSameReplyOver) {
    showMainWindow();
    auto answer = offerInBanner(item("2.0", QStringLiteral("<p>Notes</p>")));
    ASSERT_EQ(badge_->value, QStringLiteral("1"));
    // Moves the held offer to the standard driver: the banner and badge are cleared, then
    // updateFound comes before updateInFocus, so the standard window has an offer to bring
    // forward.
    driver_->updateInFocus();
    EXPECT_FALSE(banner_.offer());
    EXPECT_EQ(badge_->value, std::nullopt);
    EXPECT_EQ(standard_->calls, QStringList({QStringLiteral("updateFound"), QStringLiteral("updateInFocus")}));
    ASSERT_EQ(standard_->found.size(), 1);
    // The handover must not answer the reply; the decision is still open and now belongs to the
    // standard window.
    EXPECT_FALSE(answer->has_value());
    standard_->found.front().reply(UpdateUserChoice::skip);
    EXPECT_EQ(*answer, UpdateUserChoice::skip);  // it was the banner's very reply
    // With nothing held the request goes straight to the standard driver.
    driver_->updateInFocus();
    EXPECT_EQ(standard_->calls.last(), QStringLiteral("updateInFocus"));
}

TEST_F(BannerTest, ANewOfferDismissesTheOldOne) {
    showMainWindow();
    auto first = offerInBanner(item("2.0"));
    auto second = offerInBanner(item("2.1"));
    // The replaced offer is answered with dismiss, so the engine is not left waiting for it, while
    // the new reply stays open.
    EXPECT_EQ(*first, UpdateUserChoice::dismiss);
    EXPECT_FALSE(second->has_value());
    ASSERT_TRUE(banner_.offer());
    EXPECT_EQ(banner_.offer()->version, QStringLiteral("2.1"));
    banner_.choose(UpdateBannerChoice::install);
    EXPECT_EQ(*second, UpdateUserChoice::install);
}

TEST_F(BannerTest, OffersTheBannerCannotTakeGoToTheStandardWindow) {
    struct Case { const char* name; bool user, critical, infoOnly, enabled, window; bool badge; };
    // Each row breaks one condition for the banner. The badge is still set for the background
    // offers, but not for UserStarted, where the user is already looking.
    const Case cases[] = {
        {"UserStarted", true, false, false, true, true, false},
        {"Critical", false, true, false, true, true, true},
        {"InformationOnly", false, false, true, true, true, true},
        {"Disabled", false, false, false, false, true, true},
        {"NoWindow", false, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        closeAllWindows();
        // The window of the row before has to go, or NoWindow would still find a place for the
        // bar.
        window_.reset();
        if (c.window)
            showMainWindow();
        banner_.setEnabled(c.enabled);
        badge_->value.reset();
        standard_->calls.clear();
        UpdateItem i = item("2.0");
        i.critical = c.critical;
        i.informationOnly = c.infoOnly;
        driver_->updateFound(i, UpdateState{c.user, 0}, UpdateReply([](UpdateUserChoice) {}));
        EXPECT_FALSE(banner_.offer()) << c.name;
        EXPECT_EQ(standard_->calls, QStringList{QStringLiteral("updateFound")}) << c.name;
        EXPECT_EQ(badge_->value.has_value(), c.badge) << c.name;
        // Drops the recorded offers together with their replies before the next row.
        standard_->found.clear();
    }
}

TEST_F(BannerTest, InstallationDismissedTakesTheBarDown) {
    showMainWindow();
    offerInBanner();
    ASSERT_TRUE(barToolBar());
    // The engine ends the offer here without a choice. Banner, badge and bar are cleared, and the
    // call is still passed on to the standard driver.
    driver_->installationDismissed();
    EXPECT_FALSE(banner_.offer());
    EXPECT_FALSE(driver_->holdsOffer());
    EXPECT_EQ(badge_->value, std::nullopt);
    EXPECT_EQ(banner_.host().window(), nullptr);
    EXPECT_EQ(standard_->calls, QStringList{QStringLiteral("installationDismissed")});
}

TEST_F(BannerTest, BarSitsAboveTheToolbarsAndFollowsTheWindow) {
    QMainWindow& window = showMainWindow();
    offerInBanner();
    QToolBar* bar = barToolBar();
    ASSERT_TRUE(bar);
    // At the notDownloaded stage the install button reads Download, and without notes there is no
    // What's New button.
    EXPECT_EQ(buttonTexts(), QStringList({"Skip This Version", "Later", "Download"}));
    // Lets the layout run first; until then the toolbars do not have their final geometry.
    QCoreApplication::processEvents();
    auto* appTools = window.findChild<QToolBar*>(QStringLiteral("AppToolBar"));
    EXPECT_LT(bar->geometry().bottom(), appTools->geometry().top());
    EXPECT_GE(banner_.host().bar()->height(), 30);

    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(banner_.host().window(), nullptr);
    // The host lets go of the window at once, but the toolbar is deleted later. Without this line
    // findChild could still return it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(barToolBar(), nullptr);
    EXPECT_TRUE(banner_.offer());  // the offer waits for a window

    window.showNormal();
    window.activateWindow();
    // Window state changes arrive as events, so this keeps processing them and retries until the
    // bar is back or the time runs out.
    QTRY_COMPARE(banner_.host().window(), &window);
    EXPECT_TRUE(barToolBar());

    // Closing the window takes the bar out; the offer and its reply stay.
    window.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(banner_.host().window(), nullptr);
    // A closed window is not an answer, so the driver keeps the reply for the next window.
    EXPECT_TRUE(driver_->holdsOffer());
}

TEST_F(BannerTest, TitleDropsTheCurrentVersionFirst) {
    QMainWindow& window = showMainWindow(1000, 400);
    offerInBanner();
    UpdateBannerTitle* title = banner_.host().bar()->title();
    ASSERT_TRUE(title);
    // Variant 1 is the fullest text, and a higher number means a shorter one.
    QTRY_COMPARE(title->variant(), 1);
    // The gap before the full stop is the place of the current version, which is empty in this
    // test.
    EXPECT_EQ(title->shownText(), QStringLiteral("Corvane 2.0 is available You have version ."));
    QList<int> seen{title->variant()};
    // Narrows the window from 1000 to 300 in steps of 10 and notes the variant when it changes.
    // Jumping back and forth at a limit would show up as extra entries, for example 1, 2, 1, 2, 3.
    for (int width = 1000; width >= 300; width -= 10) {
        window.resize(width, 400);
        QCoreApplication::processEvents();
        if (seen.last() != title->variant())
            seen << title->variant();
    }
    EXPECT_EQ(seen, QList<int>({1, 2, 3}));
    EXPECT_EQ(title->shownText(), QStringLiteral("Version 2.0"));
}

TEST_F(BannerTest, ShortcutChoosesLater) {
    QMainWindow& window = showMainWindow();
    // Qt shortcuts act in the active window, so without activation the key press would prove
    // nothing.
    if (QApplication::activeWindow() != &window)
        GTEST_SKIP() << "this platform plugin did not activate the window";
    auto answer = offerInBanner();
    QTest::keyClick(&window, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(*answer, UpdateUserChoice::dismiss);
    EXPECT_FALSE(banner_.offer());
}

TEST_F(BannerTest, NotesPopoverShowsTextAsWrittenAndAnswersKeys) {
    showMainWindow();
    // The entities stand for a tag the reader should see as written. The label therefore has to be
    // set to plain text, since QLabel would otherwise detect <b> as rich text and hide it.
    auto answer = offerInBanner(item("2.0", QStringLiteral("<p>Use &lt;b&gt; for bold</p>")));
    UpdateBannerView* view = banner_.host().bar();
    ASSERT_TRUE(view->button(UpdateBannerAction::whatsNew));
    EXPECT_EQ(view->button(UpdateBannerAction::whatsNew)->text(), QStringLiteral("What’s New"));

    view->whatsNewTapped();
    ASSERT_TRUE(view->showNotes());
    UpdateNotesPopover* popover = view->notesPopover();
    EXPECT_EQ(popover->notesLabel()->text(), QStringLiteral("Use <b> for bold"));
    EXPECT_EQ(popover->notesLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(popover->width(), 380);
    // The item has no link, so the popover offers no button for one.
    EXPECT_EQ(popover->releaseNotesButton(), nullptr);
    // Escape closes the popover alone and leaves the offer unanswered, whereas Return below
    // answers it with install.
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(view->showNotes());
    EXPECT_FALSE(answer->has_value());

    view->whatsNewTapped();
    ASSERT_TRUE(view->showNotes());
    QTest::keyClick(view->notesPopover(), Qt::Key_Return);
    EXPECT_EQ(*answer, UpdateUserChoice::install);
}

TEST_F(BannerTest, WhatsNewOpensALinkOnlyWhenThereAreNoNotes) {
    showMainWindow();
    banner_.present(offer(QString(), QUrl(QStringLiteral("https://example.org/notes"))), [](UpdateBannerChoice) {});
    // With a link but no notes, the button opens the link directly and no popover appears.
    banner_.host().bar()->whatsNewTapped();
    EXPECT_EQ(opened_, QList<QUrl>{QUrl(QStringLiteral("https://example.org/notes"))});
    EXPECT_FALSE(banner_.host().bar()->showNotes());

    // Presenting again replaces the offer, now with both notes and a link. The notes win, and the
    // link moves to a button inside the popover.
    banner_.present(offer(QStringLiteral("Notes"), QUrl(QStringLiteral("https://example.org/notes"))),
                    [](UpdateBannerChoice) {});
    banner_.host().bar()->whatsNewTapped();
    ASSERT_TRUE(banner_.host().bar()->showNotes());
    QPushButton* open = banner_.host().bar()->notesPopover()->releaseNotesButton();
    ASSERT_TRUE(open);
    open->click();
    // The count includes the link opened for the first offer.
    EXPECT_EQ(opened_.size(), 2);
    EXPECT_TRUE(banner_.host().bar()->showNotes());  // the popover stays open
}

TEST_F(BannerTest, UnsafeNotesLinksAreDropped) {
    // A link is kept when it is https and carries no user name or password; the other rows give an
    // offer without a link.
    const std::pair<const char*, bool> links[] = {
        {"https://example.org/notes", true},       {"http://example.org/notes", false},
        {"https://user:pw@example.org/", false},   {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& [link, kept] : links) {
        UpdateItem i = item("2.0");
        i.releaseNotesLink = QUrl(QString::fromLatin1(link));
        EXPECT_EQ(UpdateBannerUserDriver::makeOffer(i, {}).notesURL.has_value(), kept) << link;
    }
    UpdateItem longLink = item("2.0");
    // This link is 20 + 2000 = 2020 characters long and is passed over. The full release notes
    // link is then used in its place.
    longLink.releaseNotesLink = QUrl(QStringLiteral("https://example.org/") + QString(2000, u'a'));
    longLink.fullReleaseNotesLink = QUrl(QStringLiteral("https://example.org/full"));
    EXPECT_EQ(UpdateBannerUserDriver::makeOffer(longLink, {}).notesURL, QUrl(QStringLiteral("https://example.org/full")));
}

TEST_F(BannerTest, WindowsWithoutAMainWindowGetAnOverlay) {
    QWidget plain;
    plain.resize(500, 300);
    plain.show();
    plain.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    // Shown last and of the same size, but a tool window must not be picked over the plain one.
    QWidget tool(nullptr, Qt::Tool);
    tool.resize(500, 300);
    tool.show();
    banner_.present(offer(), [](UpdateBannerChoice) {});
    ASSERT_EQ(banner_.host().window(), &plain);
    ASSERT_TRUE(banner_.host().overlay());
    EXPECT_EQ(banner_.host().overlay()->parentWidget(), &plain);
    EXPECT_EQ(banner_.host().overlay()->geometry().topLeft(), QPoint(0, 0));
    // The overlay is not part of a layout, so its width has to follow the window: 500 becomes 640.
    plain.resize(640, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(banner_.host().overlay()->width(), 640);
    // Takes the overlay down while plain, its parent on the stack, still exists.
    banner_.choose(UpdateBannerChoice::later);
}

TEST_F(BannerTest, UpdaterWindowsAreCentredAndNeverHostTheBar) {
    QWidget updater;
    // This property marks a window as the updater's own, which keeps it from hosting the bar and
    // makes it one to be centred.
    updater.setProperty(UpdateBannerHost::updaterWindowProperty, true);
    updater.resize(400, 300);
    updater.show();
    // Marked but not shown, so centring has to leave it at 7, 7.
    QWidget hidden;
    hidden.setProperty(UpdateBannerHost::updaterWindowProperty, true);
    hidden.move(7, 7);
    QWidget other;
    other.resize(400, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&updater));
    // Noted before the call, since the window system may have placed this window anywhere.
    const QPoint otherAt = other.pos();
    EXPECT_EQ(UpdateBannerHost::hostWindow(), &other);
    UpdateBannerHost::centreUpdaterWindows(QRect(100, 100, 800, 600));
    QCoreApplication::processEvents();
    // The frame size includes any title bar and borders, so the window is centred as it is seen.
    // Without decorations, 400 by 300 would land at 300, 250.
    const QSize frame = updater.frameGeometry().size();
    EXPECT_EQ(updater.frameGeometry().topLeft(),
              UpdateBannerLogic::centredOrigin(QRectF(100, 100, 800, 600), QSizeF(frame)));
    EXPECT_EQ(hidden.pos(), QPoint(7, 7));
    EXPECT_EQ(other.pos(), otherAt);
}

}  // namespace
