#pragma once
// The player's event loop on the Win32 message queue of the thread that
// makes it (the user-interface thread): waiting messages, single-shot
// timers that can be cancelled, and messages posted from any thread, all
// delivered to a message-only window of the loop's own.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "core/platform.h"

struct tagMSG;

namespace kelvo {

class Win32EventLoop : public IEventLoop {
 public:
  Win32EventLoop();
  ~Win32EventLoop() override;
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  void ProcessMessages() override;
  // The id is never 0. A timer that fired or was cancelled is gone.
  TimerId StartTimer(int milliseconds, std::function<void()> callback) override;
  void CancelTimer(TimerId id) override;
  // From any thread; messages run in the order they were posted, never
  // inside Post itself. Those still waiting when the loop goes are dropped.
  void Post(std::function<void()> message) override;
  bool RunUntil(const std::function<bool()>& done, int timeoutMs) override;

  // The program's message loop: runs until WM_QUIT; returns its exit code.
  int Run();

  // Offered every message before it is dispatched (a window's keyboard
  // accelerators, a dialog's keys); true when it took the message.
  void SetMessageFilter(std::function<bool(tagMSG& message)> filter) {
    filter_ = std::move(filter);
  }
  // Receives an error that leaves a timer callback or a posted message (the
  // system's frames lie between it and any handler). Without a handler the
  // error is dropped.
  void SetErrorHandler(std::function<void(const std::exception&)> handler) {
    errorHandler_ = std::move(handler);
  }

  // The loop's message-only window (an HWND).
  void* Window() const { return window_; }
  std::size_t PendingTimers() const { return timers_.size(); }

  // The loop's window procedure's work: a posted message or a timer.
  void HandleWindowMessage(unsigned message, std::uintptr_t wParam);

 private:
  void Dispatch(tagMSG& message);
  void RunPosted();
  void OnTimer(TimerId id);
  void Run(const std::function<void()>& callback);

  void* window_ = nullptr;
  std::map<TimerId, std::function<void()>> timers_;
  TimerId lastId_ = 0;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  bool postedSignalled_ = false;
  std::function<bool(tagMSG&)> filter_;
  std::function<void(const std::exception&)> errorHandler_;
};

}  // namespace kelvo
