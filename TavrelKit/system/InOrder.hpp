#pragma once
// A thread of one's own that runs jobs in turn.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavrel {

// Jobs run one after another in the order given, on a thread of their own (or at once where no
// thread can be had). The first failure skips the jobs after it and is passed on by wait().
class InOrder {
public:
    InOrder() {
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            // No thread: each job runs when it is given.
        }
    }
    ~InOrder() { stop(true); }
    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;

    void run(std::function<void()> job) {
        if (!thread_.joinable()) {
            attempt(job);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }
    // Returns once every job has run; throws the first failure.
    void wait() {
        stop(false);
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    void attempt(const std::function<void()>& job) {
        if (failed_) return;
        try {
            job();
        } catch (...) {
            failed_ = std::current_exception();
        }
    }
    void serve() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !jobs_.empty() || closing_; });
                if (jobs_.empty() || skipping_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            attempt(job);
        }
    }
    // Lets the thread go once its jobs are done, or at once, skipping them.
    void stop(bool skip) {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            skipping_ = skip;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false, skipping_ = false;
    std::exception_ptr failed_;  // read by the caller once the thread has been joined
    std::thread thread_;
};

}  // namespace tavrel
