#include "TavrelApp/SwapSession.hpp"

#include "support/SessionSupport.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::customersCSV;
using test::makeKey;
using test::openDocument;
using test::waitFor;

TEST(SwapSession, StartsEmptyAndResetsToStart) {
    SwapSession session;
    EXPECT_EQ(session.step(), SwapSession::Step::start);
    EXPECT_FALSE(session.error());
    session.setError(QStringLiteral("x"));
    session.setStep(SwapSession::Step::review);
    session.reset();
    EXPECT_EQ(session.step(), SwapSession::Step::start);
    EXPECT_FALSE(session.error());
    EXPECT_EQ(session.version(), 1);
}

TEST(SwapSession, LoadingACSVShowsColumnsAndLandsAScan) {
    SwapSession session;
    const auto key = makeKey();
    session.load(openDocument(customersCSV(1000), u"clients.csv"), key, QStringLiteral("/tmp/clients.csv"));
    EXPECT_EQ(session.step(), SwapSession::Step::columns);
    EXPECT_EQ(session.grid().size(), SwapSession::gridRows);
    EXPECT_TRUE(session.options().headerRow);
    EXPECT_TRUE(session.scanning());
    ASSERT_TRUE(waitFor([&] { return !session.scanning(); }));
    ASSERT_TRUE(session.scan());
    EXPECT_GT(session.scan()->count(), 0);
    EXPECT_EQ(session.selectedCount(), session.scan()->count());
    EXPECT_EQ(session.sourcePath(), QStringLiteral("/tmp/clients.csv"));
}

}  // namespace
}  // namespace corvane
