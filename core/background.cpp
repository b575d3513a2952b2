#include "core/background.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace kelvo::detail {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowTicks() {
  return Clock::now().time_since_epoch().count();
}

// What the waiting side and the work's thread share; it lives as long as
// either needs it.
struct Job {
  std::mutex mutex;
  bool finished = false;
  // The waiting side gave up: the work's end wakes nobody.
  bool abandoned = false;
  IEventLoop* loop = nullptr;
  std::atomic<std::int64_t> lastProgress{NowTicks()};
};

}  // namespace

bool RunJob(IEventLoop& loop, int idleMs, std::function<void(const ProgressTick&)> work,
            const std::function<bool()>& cancelled) {
  auto job = std::make_shared<Job>();
  job->loop = &loop;
  try {
    std::thread([job, work = std::move(work)] {
      const ProgressTick tick = [job] { job->lastProgress.store(NowTicks()); };
      try {
        work(tick);
      } catch (...) {
        // Work that failed has finished all the same; it left no result.
      }
      std::lock_guard lock(job->mutex);
      job->finished = true;
      // Posted under the lock: once the waiting side has given up it never
      // sees this thread touch its loop again.
      if (!job->abandoned) job->loop->Post([] {});
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had
  }

  const auto finished = [&] {
    std::lock_guard lock(job->mutex);
    return job->finished;
  };
  const auto idle = std::chrono::milliseconds(idleMs);
  for (;;) {
    const Clock::time_point progress{Clock::duration(job->lastProgress.load())};
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(progress + idle - Clock::now());
    if (remaining.count() <= 0 || (cancelled && cancelled())) break;
    // Woken now and then even without a message, so that the deadline moves
    // with the work's progress.
    const int slice = static_cast<int>(std::min<std::int64_t>(remaining.count(), 1000));
    if (loop.RunUntil([&] { return finished() || (cancelled && cancelled()); }, slice) &&
        finished())
      return true;
  }
  std::lock_guard lock(job->mutex);
  if (job->finished) return true;
  job->abandoned = true;
  return false;
}

}  // namespace kelvo::detail
