/*
 * Stub view, event loop and system menu for benchmarks: each call returns at once with a fixed
 * answer or does nothing, and only RunUntil spends time, polling its condition against a deadline.
 */
#pragma once
// A window and an event loop that do nothing, for benchmarks of the logic.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/platform.h"

namespace kelvo::bench {

class NullView : public IFormView {
 public:
  void Changed(FormElement) override {}
  // Every box answers kIdOk whatever its text or flags, so code that asks the user goes on down
  // its kIdOk path.
  int ShowMessageBox(const std::string&, const std::string&, unsigned) override { return kIdOk; }
  void FocusPlayList() override {}
  void SetStatusBarVisible(bool) override {}
  int ScreenWidth() const override { return 1920; }
  int ScreenHeight() const override { return 1080; }
  TWindowPlacement Placement() const override { return {}; }
  void SetPlacement(const TWindowPlacement&) override {}
  int PlayListFontHeight() const override { return -12; }
  void SetDefaultRowHeight(int) override {}
  unsigned RegisterMessage(const std::string&) override { return 0xC000; }
  void DragAcceptFiles(bool) override {}
  void InstallHintHandler() override {}
  void Close() override {}
};

class NullLoop : public IEventLoop {
 public:
  void ProcessMessages() override {}
  // The callback is dropped, so timers never fire; Post below drops its work the same way.
  TimerId StartTimer(int, std::function<void()>) override { return 0; }
  void CancelTimer(TimerId) override {}
  void Post(std::function<void()>) override {}
  // Asks `done` every millisecond: nothing is ever posted here.
  bool RunUntil(const std::function<bool()>& done, int timeoutMs) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With a timeout of zero or less, done is still asked once before false is returned.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

class NullMenu : public ISystemMenu {
 public:
  void ModifyItem(unsigned, const std::string&) override {}
};

}  // namespace kelvo::bench
