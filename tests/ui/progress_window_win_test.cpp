// The progress window on its own thread, driven as a user drives it: the step and the bar follow
// the run, Cancel asks first, No goes on, Yes stops the run at its next checkpoint (which waits
// while the question is open), and the window goes when the run ends, also with the question open.
#include "ui/progress_window_win.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "common/control_text_win.h"
#include "common/dialog_driver_win.h"
#include "common/test_text.h"
#include "common/wait_win.h"
#include "installer/exit_codes.h"
#include "installer/run_exit.h"
#include "ui/progress_text.h"

namespace kesto {
namespace {

using namespace progress_id;

constexpr char16_t kTitle[] = u"Halvern Kesto 9.67-69 Installer";

// The installer ends a canceled run this way.
void EndRun() { throw SilentExit{exit_code::kCanceledByUser}; }

DWORD ThreadOf(HWND window) { return GetWindowThreadProcessId(window, nullptr); }

std::wstring ItemText(HWND window, int id) { return testing::WindowText(GetDlgItem(window, id)); }

int BarPosition(HWND window) { return static_cast<int>(SendDlgItemMessageW(window, kBar, PBM_GETPOS, 0, 0)); }

// Presses Cancel and returns the question it opens (null when none came).
HWND PressCancel(HWND window) {
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
  return testing::WaitForDialog(ThreadOf(window), {window});
}

void Answer(HWND question, int button) {
  PostMessageW(question, WM_COMMAND, static_cast<WPARAM>(button), 0);
  EXPECT_TRUE(testing::WaitUntilGone(question));
}

// The exit code a checkpoint ended the run with; nothing when it let the run go on.
std::optional<std::uint32_t> CheckpointResult(InstallProgress& progress) {
  try {
    progress.Checkpoint();
    return std::nullopt;
  } catch (const SilentExit& exit) {
    return exit.exitCode;
  }
}

TEST(ProgressWindow, ShowsTheStepAndTheShareWrittenUntilItIsFinished) {
  ProgressWindow progress(kTitle, EndRun);
  const HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(ThreadOf(window), GetCurrentThreadId());
  EXPECT_EQ(testing::WindowText(window), L"Halvern Kesto 9.67-69 Installer");
  EXPECT_NE(GetPropW(window, kProgressWindowProperty), nullptr);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  // The installer's icons, which this test program carries too.
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_NE(SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(ItemText(window, kStep), L"Preparing the installation");
  EXPECT_EQ(BarPosition(window), 0);
  EXPECT_EQ(ItemText(window, kPercent), L"0%");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kCancel)));

  progress.EnterStep(InstallStep::kWritingFiles);
  progress.Advance(3, 4);
  EXPECT_TRUE(testing::WaitFor([&] { return BarPosition(window) == 750 && ItemText(window, kPercent) == L"75%"; }, 10000))
      << BarPosition(window);
  EXPECT_EQ(ItemText(window, kStep), L"Writing files");

  progress.Finish();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(progress.CancelRequested());
}

TEST(ProgressWindow, CancelAsksFirstAndNoLetsTheRunGoOn) {
  ProgressWindow progress(kTitle, EndRun);
  const HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  const HWND question = PressCancel(window);
  ASSERT_NE(question, nullptr) << "Cancel asked nothing";
  EXPECT_EQ(GetWindow(question, GW_OWNER), window);
  EXPECT_EQ(testing::WindowText(question), L"Halvern Kesto 9.67-69 Installer");
  EXPECT_FALSE(IsWindowEnabled(window)) << "the window takes clicks while it asks";
  Answer(question, IDNO);
  EXPECT_EQ(CheckpointResult(progress), std::nullopt);
  EXPECT_FALSE(progress.CancelRequested());
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, kCancel)));
  progress.Finish();
}

TEST(ProgressWindow, YesStopsTheRunAtItsNextCheckpointWhichWaitsForTheAnswer) {
  ProgressWindow progress(kTitle, EndRun);
  const HWND window = progress.Window();
  ASSERT_NE(window, nullptr);
  progress.EnterStep(InstallStep::kWritingFiles);
  std::atomic<int> actions{0};
  const ScopedCancelAction action(&progress, [&] { ++actions; });
  const HWND question = PressCancel(window);
  ASSERT_NE(question, nullptr);

  // The run reaches a checkpoint while the user is still asked: it waits for the answer.
  std::atomic<bool> returned{false};
  std::optional<std::uint32_t> result;
  std::thread run([&] {
    result = CheckpointResult(progress);
    returned = true;
  });
  EXPECT_FALSE(testing::WaitFor([&] { return returned.load(); }, 300)) << "the checkpoint did not wait";
  Answer(question, IDYES);
  run.join();
  EXPECT_EQ(result, exit_code::kCanceledByUser);
  EXPECT_TRUE(progress.CancelRequested());
  EXPECT_EQ(actions.load(), 1);
  // Every later checkpoint stops the run too, and so does the end.
  EXPECT_EQ(CheckpointResult(progress), exit_code::kCanceledByUser);
  EXPECT_THROW(progress.Advance(1, 2), SilentExit);
  EXPECT_THROW(progress.Finish(), SilentExit);

  // The window stays while the run rolls back, says so, and offers no second Cancel.
  EXPECT_TRUE(IsWindow(window));
  progress.EnterStep(InstallStep::kRegistering);
  EXPECT_TRUE(testing::WaitFor([&] { return ItemText(window, kStep) == L"Canceling: undoing the changes"; }, 10000))
      << testing::Narrow(ItemText(window, kStep));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, kCancel)));
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(kCancel, BN_CLICKED), 0);
  EXPECT_EQ(testing::WaitForDialog(ThreadOf(window), {window}, 500), nullptr) << "Cancel asked twice";
}

TEST(ProgressWindow, GoesWithItsQuestionWhenTheRunEndsMeanwhile) {
  HWND window = nullptr;
  HWND question = nullptr;
  {
    ProgressWindow progress(kTitle, EndRun);
    window = progress.Window();
    ASSERT_NE(window, nullptr);
    question = PressCancel(window);
    ASSERT_NE(question, nullptr);
  }
  EXPECT_FALSE(IsWindow(question));
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace kesto
