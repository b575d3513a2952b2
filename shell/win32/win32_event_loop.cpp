/*
 * Runs the player's callbacks on this thread's message queue through a hidden message-only window.
 * Its procedure hands two messages to the loop: one application message for waiting posted
 * callbacks, and WM_TIMER for timers. Post appends under a mutex from any thread and sends one
 * window message per batch, and RunPosted swaps the batch out and runs it. Timers live in a map by
 * id and are removed before they run. Each message pumped by ProcessMessages, RunUntil or Run
 * passes the optional filter first.
 */
#include "shell/win32/win32_event_loop.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kelvo {

namespace {

// WM_APP and above stay clear of the system's own messages.
constexpr UINT kPostedMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KelvoEventLoop";

LRESULT CALLBACK LoopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The loop pointer comes as the creation parameter and is stored in the user data, where later
  // messages find it.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that arrive before the pointer is stored, or after the destructor clears it, go to
  // the default procedure.
  if (loop && (message == kPostedMessage || message == WM_TIMER)) {
    loop->HandleWindowMessage(message, static_cast<std::uintptr_t>(wParam));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

Win32EventLoop::Win32EventLoop() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = LoopWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);  // a second loop finds the class there
  // HWND_MESSAGE gives a window that is never shown and only receives messages, and `this` reaches
  // WM_NCCREATE.
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), this);
}

Win32EventLoop::~Win32EventLoop() {
  auto* window = static_cast<HWND>(window_);
  if (!window) return;
  // Timers are killed and the pointer is cleared before the window goes, so no message reaches a
  // destroyed loop.
  for (const auto& [id, callback] : timers_) KillTimer(window, id);
  timers_.clear();
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

void Win32EventLoop::Dispatch(MSG& message) {
  // When the filter takes a message, the message is neither translated nor dispatched.
  if (filter_ && filter_(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void Win32EventLoop::ProcessMessages() {
  // Bounded, so that a source that is always ready cannot hold the caller.
  MSG message;
  for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (message.message == WM_QUIT) {
      // The program is ending: the main loop sees it too.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

bool Win32EventLoop::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // A negative timeout counts as zero.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // At the deadline the answer is done's last result, so a condition met right at the end still
    // counts.
    if (left <= 0) return done();
    // Wakes for any message, also one that came before the wait.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    // All queued messages are drained before the next wait, with done checked after each one.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return done();
      }
      Dispatch(message);
      if (done()) return true;
    }
  }
}

int Win32EventLoop::Run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
  return static_cast<int>(message.wParam);
}

IEventLoop::TimerId Win32EventLoop::StartTimer(int milliseconds, std::function<void()> callback) {
  // Counting up from 0 makes the first id 1, so no id is 0.
  const TimerId id = ++lastId_;
  timers_[id] = std::move(callback);
  // A negative delay becomes 0, and any delay under USER_TIMER_MINIMUM is raised to it.
  const UINT delay =
      std::max<UINT>(USER_TIMER_MINIMUM, static_cast<UINT>(std::max(0, milliseconds)));
  // The id is also the system timer id, so WM_TIMER's wParam leads back to the callback.
  SetTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id), delay, nullptr);
  return id;
}

void Win32EventLoop::CancelTimer(TimerId id) {
  // An id that already fired or was cancelled is ignored.
  if (timers_.erase(id) == 0) return;
  KillTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id));
}

void Win32EventLoop::Post(std::function<void()> message) {
  bool signal = false;
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(message));
    // Only the post that finds the flag clear sends a window message. For example, three posts in
    // a row send one message, and RunPosted runs all three.
    signal = !std::exchange(postedSignalled_, true);
  }
  // One window message drains the whole queue.
  if (signal) PostMessageW(static_cast<HWND>(window_), kPostedMessage, 0, 0);
}

void Win32EventLoop::HandleWindowMessage(unsigned message, std::uintptr_t wParam) {
  if (message == kPostedMessage) {
    RunPosted();
  } else if (message == WM_TIMER) {
    OnTimer(static_cast<TimerId>(wParam));
  }
}

void Win32EventLoop::RunPosted() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(postedMutex_);
    waiting.swap(posted_);
    // The flag is cleared under the same lock as the swap, so the next post sends a new message.
    postedSignalled_ = false;
  }
  // A message posted while these run waits for the next dispatch.
  for (auto& message : waiting) Run(message);
}

void Win32EventLoop::OnTimer(TimerId id) {
  const auto it = timers_.find(id);
  // System timers repeat, so each one is killed when it first fires, which makes it single-shot.
  KillTimer(static_cast<HWND>(window_), static_cast<UINT_PTR>(id));
  if (it == timers_.end()) return;
  // Forgotten before the call: the callback may start or cancel timers.
  auto callback = std::move(it->second);
  timers_.erase(it);
  Run(callback);
}

void Win32EventLoop::Run(const std::function<void()>& callback) {
  try {
    // Only a std::exception is caught, and the loop goes on after it.
    callback();
  } catch (const std::exception& error) {
    if (errorHandler_) errorHandler_(error);
  }
}

}  // namespace kelvo
