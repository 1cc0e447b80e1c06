/*
 * Runs the message box queue without showing a box: the display and debug output are replaced by
 * functions that record what they get. Enqueue, Unregister or a timer message gives the dispatcher
 * window work, PumpMessages lets it handle that work, and the recorded lists and the queue's
 * counts show the outcome. Everything happens on the test's thread, so nothing is displayed
 * between two pumps unless Dispatch is called directly.
 */
#include "ui/message_box_queue_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/text_printers.h"

namespace kesto {
namespace {

// Handles what this thread's queue holds: the queue posts to its dispatcher window on this thread,
// so every message it posted is handled when this returns.
void PumpMessages() {
  // PeekMessageW returns at once when the queue is empty, so the loop ends instead of blocking,
  // and it also takes messages posted while an earlier one is handled.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Its functions capture this, so a recorder must outlive the queue and stay where it is; the tests
// declare it first, so it is destroyed last. A displayResult of -1 stands for a failed display and
// records no text.
struct QueueRecorder {
  std::vector<ncstring> displayed;
  std::vector<ncstring> debug;
  int displayResult = 1;
  MessageBoxQueue::Dependencies Dependencies() {
    return {[this](const MessageBoxQueue::Notification& n) {
              if (displayResult != -1) displayed.push_back(n.text);
              return displayResult;
            },
            [this](std::u16string_view text) { debug.emplace_back(text); },
            {}};
  }
};

TEST(MessageBoxQueue, NotificationsWaitForOpenDialogs) {
  QueueRecorder recorder;
  MessageBoxQueue queue(recorder.Dependencies());
  const HWND dialog = reinterpret_cast<HWND>(0x1234);  // only a key for the registration
  queue.Register(dialog);
  const HWND dispatcher = queue.DispatcherWindow();
  ASSERT_NE(dispatcher, nullptr);
  wchar_t className[64] = {};
  GetClassNameW(dispatcher, className, 64);
  EXPECT_STREQ(className, L"Halvern.MessageBoxQueue");
  EXPECT_FALSE(IsWindowVisible(dispatcher));

  // With a dialog registered, pumping must leave both entries queued; they come out later in the
  // order they went in.
  queue.Enqueue({0x40, u"first", u"T"});
  queue.Enqueue({0x40, u"second", u"T"});
  PumpMessages();
  EXPECT_TRUE(recorder.displayed.empty());
  EXPECT_EQ(queue.QueuedCount(), 2u);

  queue.Unregister(dialog);  // wakes the dispatcher
  PumpMessages();
  EXPECT_EQ(recorder.displayed, (std::vector<ncstring>{u"first", u"second"}));
  EXPECT_EQ(queue.QueuedCount(), 0u);
  EXPECT_TRUE(recorder.debug.empty());
}

TEST(MessageBoxQueue, FailedDisplayKeepsTheNotificationForTheTimer) {
  QueueRecorder recorder;
  recorder.displayResult = -1;
  MessageBoxQueue queue(recorder.Dependencies());
  queue.Enqueue({0x10, u"report", u"T"});
  PumpMessages();
  EXPECT_EQ(queue.QueuedCount(), 1u);
  ASSERT_EQ(recorder.debug.size(), 1u);
  EXPECT_EQ(recorder.debug[0], u"MessageBoxQueue: display failed; notification retained for retry.\n");

  recorder.displayResult = 1;
  // The timer message is posted by hand, so the retry is tested without waiting for the real
  // interval.
  PostMessageW(queue.DispatcherWindow(), WM_TIMER, MessageBoxQueue::kTimerId, 0);
  PumpMessages();
  EXPECT_EQ(recorder.displayed, (std::vector<ncstring>{u"report"}));
  EXPECT_EQ(queue.QueuedCount(), 0u);
}

TEST(MessageBoxQueue, WithoutADispatcherRegistrationsStillWork) {
  QueueRecorder recorder;
  auto dependencies = recorder.Dependencies();
  dependencies.createDispatcher = [](MessageBoxQueue&) -> HWND { return nullptr; };
  MessageBoxQueue queue(dependencies);
  const HWND a = reinterpret_cast<HWND>(0x10);
  const HWND b = reinterpret_cast<HWND>(0x20);
  queue.Register(a);
  queue.Register(b);
  // Registering the same window again adds nothing: two windows are counted, and one Unregister
  // for each brings the count to 0.
  queue.Register(a);
  EXPECT_EQ(queue.OpenDialogCount(), 2u);
  EXPECT_EQ(queue.DispatcherWindow(), nullptr);
  ASSERT_EQ(recorder.debug.size(), 1u);  // reported once
  EXPECT_EQ(recorder.debug[0],
            u"MessageBoxQueue: dispatcher initialization failed; synchronous fallback remains available.\n");
  queue.Unregister(a);
  queue.Unregister(b);
  EXPECT_EQ(queue.OpenDialogCount(), 0u);
  queue.Enqueue({0, u"x", u"T"});
  queue.Dispatch();  // shown synchronously when asked
  EXPECT_EQ(recorder.displayed, (std::vector<ncstring>{u"x"}));
}

}  // namespace
}  // namespace kesto
