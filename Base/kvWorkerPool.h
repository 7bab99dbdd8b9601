// The process-wide pool of worker threads: independent runs of one piece of work are shared between the
// calling thread and the workers, so that a long range uses every core. Made on first use, ended at exit.
#pragma once

#include <cstddef>
#include <functional>

namespace KV {

// Calls work(first, last) for every run of one split of [0, count) into runs of at least minimumRun items,
// on the calling thread and the pool's workers, and returns when every call has returned. The runs do not
// overlap and cover the range once. Work must not throw. With one thread, or a range of one run, everything
// runs on the calling thread and no worker is made. Calls from several threads at once share the workers;
// a call made from inside work runs its own runs too, so it never waits on a worker that waits on it.
// The workers are made with the first call that needs them; those the system cannot make are done
// without (down to none, the calling thread alone), with the same calls of work, and nothing is thrown.
void kvRunInParallel(std::size_t count, std::size_t minimumRun,
                     const std::function<void(std::size_t first, std::size_t last)>& work);

// The threads that share a range, the calling thread included: one per processor the process may run on
// (its affinity mask; at least 1) unless set, and no more than the limit.
unsigned kvParallelThreadCount();
// Test seam: sets the thread count (0 returns to one per core). The workers of the old count end once the
// calls that use them have returned.
void kvSetParallelThreadCount(unsigned count);
// Bounds the thread count, whatever it is set to, for a caller that can afford no more threads (0 lifts
// the bound); returns the previous bound. Workers beyond it end once the calls that use them have returned.
unsigned kvSetParallelThreadLimit(unsigned limit);

} // namespace KV
