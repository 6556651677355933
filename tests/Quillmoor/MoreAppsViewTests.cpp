/*
 * Checks the more-apps list and its window through real Qt widgets: clicks, keys and accessibility
 * actions go in, and the tests compare the addresses that come out of the open callback. The list
 * tests build a feed, hand it to `ViewFixture` as the bundled copy, and read back rows, footer and
 * `opened`. Texts, symbols, tints and row links are also checked on their own as plain function
 * calls. The window test instead goes through `showMoreAppsWindow`, so it sees the feed and
 * settings of the build itself. Exact English texts are expected throughout, so the run has to be
 * in English.
 */
#include "Quillmoor/MoreAppsListView.hpp"
#include "Quillmoor/MoreAppsSymbols.hpp"
#include "Quillmoor/MoreAppsTexts.hpp"
#include "Quillmoor/MoreAppsWindow.hpp"
#include "support/FakeTransport.hpp"
#include "support/FeedBuilder.hpp"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace quillmoor::test {
namespace {

// The list view over a list filled from `feed` (as the bundled copy), recording what it opens.
struct ViewFixture {
    // `isDirect` and `utmSource` go straight into the config, while the app's own id stays
    // `corvane`. An entry with that id therefore stands for the running app itself.
    explicit ViewFixture(const MoreAppsFeed& feed, bool isDirect = true,
                         const QString& utmSource = QStringLiteral("corvane")) {
        // The feed reaches the loader as encoded bytes, so each view test also passes through
        // encoding and parsing. The request callback returns nothing and the cache path is one
        // that should not exist, which leaves the bundled bytes as the source of the rows.
        MoreAppsLoader loader({}, QStringLiteral("/nonexistent/MoreApps"),
                              [body = bytes(feed)] { return std::optional<QByteArray>(body); },
                              [] { return 0.0; }, [](const QNetworkRequest&) { return std::nullopt; });
        list = new MoreAppsList(MoreAppsConfig(QStringLiteral("corvane"), utmSource, isDirect, std::nullopt, false),
                                std::move(loader), false);
        // The callback keeps a pointer to this fixture, so a fixture must stay where it was built:
        // a copied or moved one would still record into the old object.
        view = std::make_unique<MoreAppsListView>(list, [this](const QUrl& url) { opened.push_back(url); });
        // Hands ownership of the list to the view, which deletes it as a child. `list` is then
        // only a borrowed pointer, valid as long as `view` is.
        list->setParent(view.get());
        view->resize(440, 400);
        view->show();
    }
    // Declared before `view` on purpose: members are destroyed in reverse order, so the view and
    // its callback are gone before the vector they write to.
    std::vector<QUrl> opened;
    MoreAppsList* list;
    std::unique_ptr<MoreAppsListView> view;
};

QString campaign(const QString& page) {
    return QStringLiteral("https://maker.test/") + page +
           QStringLiteral("?utm_source=corvane&utm_medium=linux-app&utm_campaign=more-apps");
}

TEST(MoreAppsTexts, ThisRunIsInEnglishAndEveryTextHasASpanishTranslation) {
    // Stops the test at once in another language, since the exact texts below would all fail for
    // that one reason.
    ASSERT_EQ(kitLanguage(), QStringLiteral("en"));  // the test environment sets LANGUAGE=en
    EXPECT_EQ(MoreAppsListView::title(), QStringLiteral("More Apps"));
    EXPECT_EQ(MoreAppsListView::menuTitle(), QStringLiteral("More Apps…"));
    EXPECT_EQ(MoreAppsListView::madeBy(QStringLiteral("Corvane")),
              QStringLiteral("Corvane is made by Ledworth, who also make small apps for the Mac."));

    const QString name = QStringLiteral("Tally");
    // Each builder takes only a language code, so texts with different parameters can share one
    // loop; both forms of the footer are listed. A new text is covered by the loop only once it is
    // added here.
    const std::vector<std::function<QString(const QString&)>> builders{
        titleText,
        menuTitleText,
        [&](const QString& l) { return madeByText(name, l); },
        [](const QString& l) { return footerNote(true, l); },
        [](const QString& l) { return footerNote(false, l); },
        [&](const QString& l) { return opensInAppStoreText(name, l); },
        [&](const QString& l) { return opensOnSiteText(name, l); },
        [&](const QString& l) { return opensInBrowserText(name, l); },
        seeAllText,
    };
    // French stands for a language without translations and has to give the English text. The
    // search for `%@` catches a Spanish text whose placeholder was not replaced by the name.
    for (const auto& text : builders) {
        const QString english = text(QStringLiteral("en"));
        const QString spanish = text(QStringLiteral("es"));
        EXPECT_NE(spanish, english) << english.toStdString();
        EXPECT_EQ(text(QStringLiteral("fr")), english);
        EXPECT_FALSE(spanish.contains(QStringLiteral("%@"))) << spanish.toStdString();
    }
    EXPECT_EQ(opensOnSiteText(name, QStringLiteral("en")), QStringLiteral("Opens Tally on maker.test"));
    EXPECT_EQ(opensOnSiteText(name, QStringLiteral("es")), QStringLiteral("Abre Tally en maker.test"));
    EXPECT_EQ(seeAllText(QStringLiteral("es")), QStringLiteral("Ver todas las apps para Mac en maker.test"));
    // A name that holds the placeholder is put in as it stands.
    EXPECT_EQ(opensInBrowserText(QStringLiteral("%@"), QStringLiteral("en")), QStringLiteral("Opens %@ in your browser"));
}

TEST(MoreAppsSymbols, TintsAndTheFallbackSymbol) {
    EXPECT_EQ(tintColor(QStringLiteral("blue")), QColor(0, 122, 255));
    // Unknown names fall back to blue. `GRAY` shows that case matters, because `gray` has a colour
    // of its own, and `grey` is not taken as another spelling.
    for (const char* blue : {"Blue", "grey", "GRAY", "", "magenta"}) EXPECT_EQ(tintColor(blue), QColor(0, 122, 255));
    EXPECT_EQ(tintColor(QStringLiteral("gray")), QColor(142, 142, 147));
    // Every tint the validator accepts has a colour of its own.
    std::set<QRgb> colours;
    // The set merges equal colours, so a tint that shares a colour, or has none and falls back to
    // blue, brings the size below 13. A tint added to the validator needs a new colour and a new
    // count here.
    for (const QString& tint : MoreAppsValidator::tints()) colours.insert(tintColor(tint).rgb());
    EXPECT_EQ(colours.size(), 13u);

    for (const char* name : {"app.fill", "arrow.up.forward.app", "square.grid.2x2.fill", "lock.shield.fill"})
        EXPECT_TRUE(hasSymbol(name)) << name;
    EXPECT_FALSE(hasSymbol(QStringLiteral("no.such.symbol")));
    // Symbols are looked up by name, not by path: this one is refused although `app.fill` itself
    // is known.
    EXPECT_FALSE(hasSymbol(QStringLiteral("../symbols/app.fill")));
    // The unknown symbol is drawn as app.fill, in the colour asked for.
    const QImage fallback = symbolImage(QStringLiteral("no.such.symbol"), 24, Qt::white);
    EXPECT_EQ(fallback, symbolImage(QStringLiteral("app.fill"), 24, Qt::white));
    // Two blank images would also be equal, so the centre of the 24-pixel image must be solid in
    // the asked colour and the corner fully transparent.
    EXPECT_EQ(fallback.pixelColor(12, 12), QColor(Qt::white));
    EXPECT_EQ(fallback.pixelColor(0, 0).alpha(), 0);
}

TEST(MoreAppsRows, EntriesWithoutALinkGetNoRowAndTheOthersKeepTheirOrder) {
    // The space in the address of `b` leaves that entry without a link. It is dropped whole
    // instead of giving a dead row, so `c` moves up to index 1.
    std::vector<MoreAppsEntry> apps{entry("a"), entry("b", "https://maker.test/a b"), entry("c")};
    const auto rows = moreAppsRowLinks(apps, QStringLiteral("corvane"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first.id, QStringLiteral("a"));
    EXPECT_EQ(rows[0].second, QUrl(campaign("a")));
    EXPECT_EQ(rows[1].first.id, QStringLiteral("c"));
}

TEST(MoreAppsListView, ShowsARowPerEntryInFeedOrderThenSeeAll) {
    // Each entry departs from the builder's defaults in one way: the first has an unknown symbol,
    // the second another tint, the third a store address. The checks on rows 0, 1 and 2 below
    // depend on that order.
    MoreAppsFeed feed = feedOf(3);
    feed.apps[0].symbol = QStringLiteral("no.such.symbol");
    feed.apps[1].tint = QStringLiteral("gray");
    feed.apps[2].url = QStringLiteral("https://apps.store.test/app/id42");
    ViewFixture f(feed);
    const auto rows = f.view->rows();
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 3; ++i) {
        // The cast gives null for a row of another type, so this also proves that the see-all row
        // does not come before the entries. The assertion has to precede the uses of `row`.
        auto* row = qobject_cast<MoreAppsRow*>(rows[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->entry().id, feed.apps[i].id);
        EXPECT_EQ(row->content().title, feed.apps[i].name);
        EXPECT_EQ(row->content().detail, feed.apps[i].detail);
    }
    // The fallback is applied when the row is built: the entry keeps its unknown name, and
    // `shownSymbol` tells what is drawn. Row 1 has the builder's known symbol and keeps it.
    EXPECT_EQ(qobject_cast<MoreAppsRow*>(rows[0])->shownSymbol(), QStringLiteral("app.fill"));
    EXPECT_EQ(qobject_cast<MoreAppsRow*>(rows[1])->shownSymbol(), QStringLiteral("doc.text"));
    EXPECT_EQ(rows[0]->content().tile, QColor(0, 122, 255));
    EXPECT_EQ(rows[1]->content().tile, QColor(142, 142, 147));
    ASSERT_NE(qobject_cast<SeeAllMacAppsRow*>(rows[3]), nullptr);
    EXPECT_EQ(rows[3]->content().title, QStringLiteral("See all Mac apps on maker.test"));
    EXPECT_EQ(f.view->footer()->text(),
              QStringLiteral("These apps are for the Mac. Their pages open in your web browser."));

    // Clicks and Return open the row's link; the store link carries no campaign.
    QTest::mouseClick(rows[0], Qt::LeftButton);
    rows[2]->setFocus();
    QTest::keyClick(rows[2], Qt::Key_Return);
    QTest::mouseClick(rows[3], Qt::LeftButton);
    // Rows 0, 2 and 3 were activated, in that order, so `opened[1]` belongs to row 2. An exact
    // count also catches a row that opens its link twice for one click.
    ASSERT_EQ(f.opened.size(), 3u);
    EXPECT_EQ(f.opened[0], QUrl(campaign("a0")));
    EXPECT_EQ(f.opened[1], QUrl("https://apps.store.test/app/id42"));
    EXPECT_EQ(f.opened[2], QUrl("https://maker.test/mac?utm_source=corvane&utm_medium=linux-app&"
                                "utm_campaign=more-apps&utm_content=all"));
}

TEST(MoreAppsListView, EachRowIsOneAccessibleLinkWithItsLabelAndHint) {
    MoreAppsFeed feed = feedOf(3);
    feed.apps[1].url = QStringLiteral("https://apps.store.test/app/id42");
    feed.apps[2].url = QStringLiteral("https://geo.storefront.test/app");
    ViewFixture f(feed);
    const auto rows = f.view->rows();
    // The host decides the wording: the maker's site is named, the app store host gives the store
    // page text, and a subdomain of the storefront host gets the plain browser text.
    const QString labels[] = {"Opens App a0 on maker.test", "Opens the store page of App a1 in your browser",
                              "Opens App a2 in your browser", "See all Mac apps on maker.test"};
    for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(rows[i]);
        ASSERT_NE(a11y, nullptr);
        EXPECT_EQ(a11y->role(), QAccessible::Link);
        EXPECT_EQ(a11y->text(QAccessible::Name), labels[i]);
        // A row has no accessible children, so a screen reader meets one link and not the separate
        // texts inside it.
        EXPECT_EQ(a11y->childCount(), 0);
        // Row 3 is the see-all row, which has no entry; `feed.apps[3]` would be out of range.
        if (i < 3) {
            EXPECT_EQ(a11y->text(QAccessible::Description), feed.apps[i].detail);
        }
    }
    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(rows[0]);
    ASSERT_NE(first->actionInterface(), nullptr);
    // Pressing through the accessibility interface must have the same effect as a mouse click: one
    // opened link, with the campaign.
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], QUrl(campaign("a0")));
}

// With `isDirect` false, `a0` is left out because its address is on the maker's site, and `a1`
// stays because it is on the store host. The see-all row leads to the maker's site too, so it goes
// as well, and the footer changes its wording.
TEST(MoreAppsListView, NotSoldDirectlyListsStoreAppsOnlyWithoutSeeAll) {
    MoreAppsFeed feed = feedOf(2);
    feed.apps[1].url = QStringLiteral("https://apps.store.test/app/id42");
    ViewFixture f(feed, /*isDirect=*/false);
    const auto rows = f.view->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(qobject_cast<MoreAppsRow*>(rows[0])->entry().id, QStringLiteral("a1"));
    EXPECT_EQ(f.view->footer()->text(),
              QStringLiteral("These apps are for the Mac. Each opens its store page in your web browser."));
}

TEST(MoreAppsListView, AnEmptyListShowsOnlySeeAllAndTheFooter) {
    ViewFixture f(MoreAppsFeed{1, {entry("corvane")}});  // this app's own entry only
    // Shows that the bundled feed was really taken, so the missing entry row comes from leaving
    // out this app's own id and not from a feed that failed to load.
    EXPECT_EQ(f.list->source(), MoreAppsSource::bundled);
    const auto rows = f.view->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_NE(qobject_cast<SeeAllMacAppsRow*>(rows[0]), nullptr);
    EXPECT_TRUE(f.view->footer()->isVisible());
}

TEST(MoreAppsListView, SeeAllFallsBackToThePlatformSourceForABadCampaignSource) {
    const QString tail = QStringLiteral("&utm_medium=linux-app&utm_campaign=more-apps&utm_content=all");
    EXPECT_EQ(SeeAllMacAppsRow::url(QStringLiteral("corvane")),
              QUrl(QStringLiteral("https://maker.test/mac?utm_source=corvane") + tail));
    // One case for each rule: a capital letter, a leading hyphen, 61 characters, which is over the
    // limit, and an empty source.
    for (const QString& bad : {QStringLiteral("Corvane"), QStringLiteral("-corvane"), QString(61, u'a'), QString()})
        EXPECT_EQ(SeeAllMacAppsRow::url(bad), QUrl(QStringLiteral("https://maker.test/mac?utm_source=linux-app") + tail))
            << bad.toStdString();
    ViewFixture f(feedOf(1), true, QStringLiteral("Bad Source"));
    QTest::mouseClick(f.view->rows().back(), Qt::LeftButton);
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], QUrl(QStringLiteral("https://maker.test/mac?utm_source=linux-app") + tail));
    // The entry rows carry no campaign either with that source.
    EXPECT_EQ(f.view->rows().front()->link(), QUrl("https://maker.test/a0"));
}

// Counts hidden windows too, since Qt lists every top-level widget whether shown or not. That is
// how a second window behind a closed one would be noticed.
int moreAppsWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) count += qobject_cast<MoreAppsWindow*>(w) != nullptr;
    return count;
}

TEST(MoreAppsWindow, OneFixedWindowThatHidesOnCloseAndComesBack) {
    std::vector<QUrl> opened;
    // Only this first call passes a callback. The later calls give none, yet the click at the end
    // must still land in `opened`, so the window has to keep the one it was created with.
    MoreAppsWindow* window = showMoreAppsWindow([&opened](const QUrl& url) { opened.push_back(url); });
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(440, 400));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("More Apps"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    const MoreAppsList* list = window->listView()->list();
    EXPECT_EQ(list->config().thisApp, QStringLiteral("corvane"));
    EXPECT_FALSE(list->config().allowsNetwork);

    EXPECT_EQ(showMoreAppsWindow(), window);
    EXPECT_EQ(moreAppsWindows(), 1);

    // Closing must hide the window without deleting it: the next call has to return the same
    // pointer, and the list inside must be the same object, not one loaded again.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(showMoreAppsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->listView()->list(), list);
    EXPECT_EQ(moreAppsWindows(), 1);

    // The bundled feed holds only this app: the see-all row opens the maker's catalogue.
    const auto rows = window->listView()->rows();
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseClick(rows[0], Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("maker.test"));
    window->close();
}

}  // namespace
}  // namespace quillmoor::test
