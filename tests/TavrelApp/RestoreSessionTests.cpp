#include "TavrelApp/RestoreSession.hpp"

#include "support/SessionSupport.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::makeKey;

TEST(RestoreSession, RestorePastedLeavesThePastedTextAsTyped) {
    RestoreSession session;
    session.setPasted(QStringLiteral("  nothing here  "));
    session.restorePasted(makeKey());
    EXPECT_EQ(session.pasted(), QStringLiteral("  nothing here  "));
    EXPECT_EQ(session.restoredText(), QStringLiteral("  nothing here  "));
    EXPECT_EQ(session.restoredCount(), 0);
    session.reset();
    EXPECT_TRUE(session.pasted().isEmpty());
    EXPECT_FALSE(session.restoredCount());
    EXPECT_FALSE(session.ready());
}

}  // namespace
}  // namespace corvane
