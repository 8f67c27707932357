// The pool: idle workers wait for the next job; a few are kept, the rest end.
#include "http/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace torvessa {
namespace {

constexpr int kMostIdle = 4;

class WorkerPool {
  public:
    bool Run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ >= static_cast<int>(jobs_.size())) {
            lock.unlock();
            ready_.notify_one();
            return true;
        }
        try {
            std::thread([this] { Work(); }).detach();
        } catch (const std::system_error&) {
            jobs_.pop_back();
            return false;
        }
        return true;
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (!jobs_.empty()) {
                std::function<void()> job = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                job();
                job = nullptr;  // whatever the job holds goes before the worker waits again
                lock.lock();
            }
            if (idle_ >= kMostIdle) return;
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
};

}  // namespace

bool RunOnWorker(std::function<void()> job) {
    // Never destroyed: workers may still be running when the program ends.
    static auto* pool = new WorkerPool();
    return pool->Run(std::move(job));
}

}  // namespace torvessa
