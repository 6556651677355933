#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>

#include <memory>
#include <type_traits>
#include <utility>

namespace corvane {

// Runs `f` on the main thread with the future's result while `context` still lives; after the
// context is gone the result is dropped and the returned future holds a default value.
// Qt 6.4's then(context, …) posts to the context even when it was deleted while the work ran, which
// crashes when a view or session closes during a scan: the application object, which outlives
// every task, receives the call instead, and the guard is read on the main thread only.
template <typename T, typename F>
auto thenOn(QFuture<T> future, QObject* context, F f) {
    QPointer<QObject> guard(context);
    if constexpr (std::is_void_v<T>) {
        using R = std::invoke_result_t<F&>;
        return future.then(QCoreApplication::instance(), [guard, f = std::move(f)]() mutable -> R {
            if (!guard) return R();
            return f();
        });
    } else {
        using R = std::invoke_result_t<F&, T>;
        return future.then(QCoreApplication::instance(), [guard, f = std::move(f)](T value) mutable -> R {
            if (!guard) return R();
            return f(std::move(value));
        });
    }
}

// As thenOn, and the call always comes through the event loop: Qt runs a continuation at once
// when the task ended before it was attached, and a caller must not see the result land inside
// its own call.
template <typename T, typename F>
void thenQueued(QFuture<T> future, QObject* context, F f) {
    thenOn(std::move(future), context, [context, f = std::move(f)](T value) mutable {
        auto landed = std::make_shared<T>(std::move(value));
        QMetaObject::invokeMethod(
            context, [f = std::move(f), landed]() mutable { f(std::move(*landed)); }, Qt::QueuedConnection);
    });
}

}  // namespace corvane
