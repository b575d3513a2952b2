#pragma once
// Work that may wait on the file system (a network share that went away, a
// failing disk) runs on a thread of its own while the window's messages keep
// running, so that the window never waits on a file.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/platform.h"

namespace kelvo {

// Called by the work whenever it moves on (a chunk read, a step done).
using ProgressTick = std::function<void()>;

// How long work may show no progress before the caller stops waiting for it:
// generous, so that a slow disk on a busy machine is not taken for a stuck
// one, while a read that never comes back still ends.
inline constexpr int kStallTimeoutMs = 10000;

namespace detail {
// Runs `work` on a thread of its own and the loop's messages until it has
// finished (true), until it shows no progress for `idleMs`, or until
// `cancelled` answers true (false: the work is left to finish alone).
bool RunJob(IEventLoop& loop, int idleMs, std::function<void(const ProgressTick&)> work,
            const std::function<bool()>& cancelled);
}  // namespace detail

// Runs `work` off the window's thread and waits for its result while the
// window's messages run (any handler may run meanwhile, as in a modal box).
// Nothing when it made no progress for `idleMs` or `cancelled` said so: the
// work then finishes alone and its result is dropped, so it must own
// everything it touches.
template <class T>
std::optional<T> RunInBackground(IEventLoop& loop, int idleMs,
                                 std::function<T(const ProgressTick&)> work,
                                 const std::function<bool()>& cancelled = {}) {
  auto result = std::make_shared<std::optional<T>>();
  const bool finished = detail::RunJob(
      loop, idleMs,
      [result, work = std::move(work)](const ProgressTick& tick) { *result = work(tick); },
      cancelled);
  if (!finished) return std::nullopt;
  return std::move(*result);
}

}  // namespace kelvo
