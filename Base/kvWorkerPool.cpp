// The worker pool: a queue of split ranges under one lock. Workers and callers take the next run of the
// oldest range; a caller takes the runs of its own range until none is left, then waits for the runs that
// workers are still doing, so no call ever depends on a free worker. Where the system makes fewer workers
// than asked for, or none, the callers do the rest of the work themselves.
#include "Base/kvWorkerPool.h"

#include "platform/kvPlatformCrash.h"
#include "platform/kvPlatformThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace KV {

namespace {

// Several runs per thread even out runs of unequal cost and ranges that arrive while others run.
constexpr std::size_t runsPerThread = 4;

struct kvcSplitRange {
    const std::function<void(std::size_t, std::size_t)>* work;
    std::size_t count;
    std::size_t runSize;
    std::size_t runs;
    std::size_t nextRun = 0;      // under the pool's lock
    std::size_t finishedRuns = 0; // under the pool's lock
};

void runOne(const kvcSplitRange& range, std::size_t run)
{
    const std::size_t first = run * range.runSize;
    (*range.work)(first, std::min(range.count, first + range.runSize));
}

class kvcWorkerPool {
public:
    explicit kvcWorkerPool(unsigned workerCount)
    {
        try {
            workers_.reserve(workerCount);
        } catch (const std::bad_alloc&) {
            return;
        }
        for (unsigned index = 0; index < workerCount; ++index) {
            kvnPlatform::kvcJoinableThread worker;
            const bool started = kvnPlatform::kvStartThread(
                [this] {
                    // A stack overflow in a run is reported only from a signal stack of the worker's own.
                    kvnPlatform::kvInstallAlternateSignalStack();
                    workerLoop();
                    kvnPlatform::kvRemoveAlternateSignalStack();
                },
                worker);
            if (!started)
                break;
            workers_.push_back(std::move(worker));
        }
    }

    ~kvcWorkerPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workAvailable_.notify_all();
        for (kvnPlatform::kvcJoinableThread& worker : workers_)
            worker.join();
    }

    kvcWorkerPool(const kvcWorkerPool&) = delete;
    kvcWorkerPool& operator=(const kvcWorkerPool&) = delete;

    bool hasWorkers() const { return !workers_.empty(); }

    // False, with nothing run, when the range cannot be queued.
    bool run(kvcSplitRange& range)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        try {
            ranges_.push_back(&range);
        } catch (const std::bad_alloc&) {
            return false;
        }
        workAvailable_.notify_all();
        std::size_t run = 0;
        while (claimRun(range, run)) {
            lock.unlock();
            runOne(range, run);
            lock.lock();
            ++range.finishedRuns;
        }
        runFinished_.wait(lock, [&range] { return range.finishedRuns == range.runs; });
        return true;
    }

private:
    // Takes the next run of the range; the range leaves the queue with its last run. Under the lock.
    bool claimRun(kvcSplitRange& range, std::size_t& run)
    {
        if (range.nextRun == range.runs)
            return false;
        run = range.nextRun++;
        if (range.nextRun == range.runs)
            ranges_.erase(std::find(ranges_.begin(), ranges_.end(), &range));
        return true;
    }

    void workerLoop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            workAvailable_.wait(lock, [this] { return stopping_ || !ranges_.empty(); });
            if (ranges_.empty())
                return;
            kvcSplitRange& range = *ranges_.front();
            std::size_t run = 0;
            claimRun(range, run);
            lock.unlock();
            runOne(range, run);
            lock.lock();
            // The caller may return as soon as the count is complete: the range is not touched after this.
            if (++range.finishedRuns == range.runs)
                runFinished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable runFinished_;
    std::deque<kvcSplitRange*> ranges_;
    bool stopping_ = false;
    std::vector<kvnPlatform::kvcJoinableThread> workers_;
};

unsigned coreCount()
{
    return static_cast<unsigned>(std::max(1, kvnPlatform::kvUsableProcessorCount()));
}

// The pool of the present thread count, made on first use. Calls hold it while they run, so a new count
// replaces it without ending workers under a running call; the last holder ends its workers.
class kvcPoolHolder {
public:
    std::shared_ptr<kvcWorkerPool> pool(unsigned& threads)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads = threadsLocked();
        if (threads > 1 && pool_ == nullptr) {
            try {
                pool_ = std::make_shared<kvcWorkerPool>(threads - 1);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
        }
        return pool_;
    }

    unsigned threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threadsLocked();
    }

    void setThreads(unsigned count)
    {
        std::shared_ptr<kvcWorkerPool> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            setting_ = count;
            old.swap(pool_);
        }
    }

    unsigned setLimit(unsigned limit)
    {
        std::shared_ptr<kvcWorkerPool> old;
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned previous = limit_;
        const unsigned threadsBefore = threadsLocked();
        limit_ = limit;
        if (threadsLocked() != threadsBefore)
            old.swap(pool_);
        return previous;
    }

private:
    unsigned threadsLocked() const
    {
        const unsigned threads = setting_ != 0 ? setting_ : coreCount();
        return limit_ != 0 ? std::min(threads, limit_) : threads;
    }

    std::mutex mutex_;
    unsigned setting_ = 0;
    unsigned limit_ = 0;
    std::shared_ptr<kvcWorkerPool> pool_;
};

kvcPoolHolder& poolHolder()
{
    static kvcPoolHolder holder;
    return holder;
}

} // namespace

void kvRunInParallel(std::size_t count, std::size_t minimumRun,
                     const std::function<void(std::size_t first, std::size_t last)>& work)
{
    if (count == 0)
        return;
    unsigned threads = poolHolder().threads();
    const std::size_t maximumRuns = static_cast<std::size_t>(threads) * runsPerThread;
    const std::size_t runSize = std::max({std::size_t{1}, minimumRun, (count + maximumRuns - 1) / maximumRuns});
    const std::size_t runs = (count + runSize - 1) / runSize;
    if (threads <= 1 || runs <= 1) {
        work(0, count);
        return;
    }
    const std::shared_ptr<kvcWorkerPool> pool = poolHolder().pool(threads);
    kvcSplitRange range{&work, count, runSize, runs};
    if (pool == nullptr || !pool->hasWorkers() || !pool->run(range))
        work(0, count);
}

unsigned kvParallelThreadCount()
{
    return poolHolder().threads();
}

void kvSetParallelThreadCount(unsigned count)
{
    poolHolder().setThreads(count);
}

unsigned kvSetParallelThreadLimit(unsigned limit)
{
    return poolHolder().setLimit(limit);
}

} // namespace KV
