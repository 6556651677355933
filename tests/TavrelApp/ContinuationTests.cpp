/*
 * Checks thenOn(), which runs a function with a future's result on behalf of a receiver object.
 * While the receiver lives, the function runs on its thread; once it is destroyed, the function is
 * skipped but the returned future still finishes.
 */
#include "TavrelApp/Continuation.hpp"

#include "support/SessionSupport.hpp"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>
#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using test::waitFor;

// A result that arrives after its receiver closed is dropped; many rounds, because the close and
// the worker's finish race.
TEST(Continuation, AResultForAClosedReceiverIsDropped) {
    QThreadPool pool;
    for (int round = 0; round < 200; ++round) {
        // Holds the worker back until the continuation is attached, so the race starts at
        // release().
        QSemaphore gate;
        auto receiver = std::make_unique<QObject>();
        bool ran = false;
        QFuture<int> done = thenOn(QtConcurrent::run(&pool,
                                                     [&gate] {
                                                         gate.acquire();
                                                         return 7;
                                                     }),
                                   receiver.get(), [&ran](int) {
                                       ran = true;
                                       return 1;
                                   });
        gate.release();
        // Odd rounds give the worker a head start, even rounds destroy the receiver at once, so
        // both orders get a chance.
        if (round % 2) QThread::usleep(50);
        receiver.reset();
        ASSERT_TRUE(waitFor([&] { return done.isFinished(); }));
        EXPECT_FALSE(ran);
        // A dropped result leaves a default int, neither the worker's 7 nor the continuation's 1.
        EXPECT_EQ(done.result(), 0);
    }
}

TEST(Continuation, ALiveReceiverGetsTheResultOnTheMainThread) {
    QObject receiver;
    QThread* ranOn = nullptr;
    QFuture<void> done = thenOn(QtConcurrent::run([] { return QString("done"); }), &receiver,
                                [&ranOn](QString value) {
                                    EXPECT_EQ(value, "done");
                                    ranOn = QThread::currentThread();
                                });
    ASSERT_TRUE(waitFor([&] { return done.isFinished(); }));
    EXPECT_EQ(ranOn, QThread::currentThread());
}

}  // namespace
}  // namespace corvane
