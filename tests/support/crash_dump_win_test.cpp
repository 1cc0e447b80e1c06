/*
 * Checks the crash reporting of the program: the watcher that has a separate tool write dumps of
 * this process, the call stack as text, and the translator that turns hardware faults into C++
 * exceptions. A watcher goes from idle to running when it starts and to stopped by Stop or a fatal
 * request, and it cannot be started again after that. The tests use the real tool, real faults and
 * the real stack, so they compare with facts about this very process, such as its name, thread IDs
 * and function addresses.
 */
#include "support/crash_dump_win.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string>
#include <thread>

#include "common/child_process_win.h"
#include "common/crash_dumps_win.h"
#include "support/ensure.h"
#include "support/exceptions.h"
#include "support/scope_exit.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::ReadMinidump;
using testing::TakeCrashDumps;

std::wstring DumpToolPath() { return BuiltProgramPath(L"..\\product\\stage\\ViDada32.exe"); }

std::wstring ThisProgramName() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full(path, length);
  // Without a backslash the search gives npos, and adding 1 wraps to 0, so the whole text is kept.
  return full.substr(full.find_last_of(L'\\') + 1);
}

DWORD ThreadsOfThisProcess() {
  // A thread snapshot covers the whole system whatever process ID is passed, hence the filter on
  // the owner below.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  DWORD count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails if the size is not set.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

DWORD HandlesOfThisProcess() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

TEST(CrashDumpWatcher, StartedAndStoppedAThousandTimesLeavesNothingBehind) {
  const std::wstring tool = DumpToolPath();
  {
    // Warms up what the first start loads.
    CrashDumpWatcher first;
    ASSERT_TRUE(first.Start(tool.c_str()));
  }
  // Counted after the first watcher is destroyed, so the numbers hold what stays loaded but
  // nothing of a live watcher.
  const DWORD handles = HandlesOfThisProcess();
  const DWORD threads = ThreadsOfThisProcess();
  for (int i = 0; i < 1000; ++i) {
    CrashDumpWatcher watcher;
    ASSERT_TRUE(watcher.Start(tool.c_str()));
    EXPECT_EQ(watcher.CurrentState(), CrashDumpWatcher::kRunning);
    watcher.Stop();
    ASSERT_EQ(watcher.CurrentState(), CrashDumpWatcher::kStopped);
    // Stopped is final.
    ASSERT_FALSE(watcher.Start(tool.c_str()));
  }
  // Exact equality is meant: one handle lost per round would show up as 1000 more.
  EXPECT_EQ(HandlesOfThisProcess(), handles);
  EXPECT_EQ(ThreadsOfThisProcess(), threads);
}

TEST(CrashDumpWatcher, DoesNotStartWithoutTheTool) {
  const std::wstring folder = BuiltProgramPath(L"");
  const std::wstring missing = folder + L"NoSuchTool.exe";
  const std::wstring tooLong = folder + std::wstring(300, L'a');
  // A file that does not exist, a path cut down to the folder itself, and a name of 300 letters,
  // longer than MAX_PATH.
  for (const std::wstring& path : {missing, folder.substr(0, folder.size() - 1), tooLong}) {
    CrashDumpWatcher watcher;
    EXPECT_FALSE(watcher.Start(path.c_str()));
    EXPECT_EQ(watcher.CurrentState(), CrashDumpWatcher::kIdle);
    // Requests and stops are then without effect.
    watcher.Request(kCrashReasonEnsureAbort, nullptr, 0);
    watcher.Stop();
    // Stopping a watcher that did not start leaves it idle and does not make it stopped.
    EXPECT_EQ(watcher.CurrentState(), CrashDumpWatcher::kIdle);
  }
}

TEST(DumpToolPath, LiesBesideTheProgram) {
  wchar_t path[300];
  ASSERT_TRUE(DumpToolPathBesideProgram(path));
  EXPECT_EQ(std::wstring(path), BuiltProgramPath(L"ViDada32.exe"));
}

// The real tool dumps this process: a request from another thread names that thread; a request
// that is not fatal leaves the watcher running, the first fatal one is the last served.
TEST(CrashDumpWatcher, ServesRequestsUntilTheFirstFatalOne) {
  const std::wstring tool = DumpToolPath();
  CrashDumpWatcher watcher;
  ASSERT_TRUE(watcher.Start(tool.c_str()));
  DWORD workerId = 0;
  std::thread worker([&] {
    // Written by the worker and read after the join, so no further locking is needed.
    workerId = GetCurrentThreadId();
    watcher.Request(kCrashReasonNullPointerRead, nullptr, 0);
  });
  worker.join();
  EXPECT_EQ(watcher.CurrentState(), CrashDumpWatcher::kRunning);
  // The size shows up in the dump's comment in hexadecimal, 65536 as 0x10000.
  watcher.Request(kCrashReasonAllocationFailed, nullptr, 65536);
  EXPECT_EQ(watcher.CurrentState(), CrashDumpWatcher::kStopped);
  // Comes after the fatal request and must have no effect, which is why two dumps are expected and
  // not three.
  watcher.Request(kCrashReasonEnsureAbort, nullptr, 0);

  const auto dumps = TakeCrashDumps(ThisProgramName(), GetCurrentProcessId());
  ASSERT_EQ(dumps.size(), 2u);
  auto decimal = [](DWORD value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
  };
  const std::u16string pid = decimal(GetCurrentProcessId());
  for (const auto& dump : dumps) {
    const auto summary = ReadMinidump(dump.bytes);
    ASSERT_TRUE(summary) << "not a minidump";
    EXPECT_GT(summary->threadCount, 1u);
    // Reason 201 belongs to the worker's request and 108 to the one from this thread, so each dump
    // has to name the thread that asked, not the one that served it.
    const std::u16string expected =
        dump.reason == 201 ? u"HvDump -reason=201 -pid=" + pid + u" -tid=" + decimal(workerId)
                           : u"HvDump -reason=108 -pid=" + pid + u" -tid=" + decimal(GetCurrentThreadId()) + u" -as=0x10000";
    EXPECT_EQ(summary->comment, expected);
  }
  // The dumps may come in either order. The sum of 309 rules out two with the same reason, which
  // would give 402 or 216.
  EXPECT_EQ(dumps[0].reason + dumps[1].reason, 201u + 108u);
}

// Asks for the call stack as a report about its caller would.
__attribute__((noinline)) ncnstring ReportAboutTheCaller() {
  // The result is held in a variable and the empty asm statement follows the call, so the compiler
  // cannot turn it into a tail call and drop this frame from the stack.
  ncnstring stack = CaptureCallStackText();
  asm volatile("" ::: "memory");
  return stack;
}

// Not inlined, so that it has a frame and an address of its own, which the first line of the call
// stack is compared with.
__attribute__((noinline)) ncnstring AKnownFunction() {
  ncnstring stack = ReportAboutTheCaller();
  asm volatile("" ::: "memory");
  return stack;
}

// The offset in this program of the first frame of a call-stack text ("name!0x0001234A...").
std::uintptr_t FirstFrameOffset(std::string_view stack) {
  const std::wstring program = ThisProgramName();
  const std::string name(program.begin(), program.end());
  // The 3 stands for the characters !0x between the name and its 8 hex digits. A first frame in
  // another module gives 0, which fails the comparisons in the callers.
  if (stack.substr(0, name.size() + 3) != name + "!0x") return 0;
  return std::stoull(std::string(stack.substr(name.size() + 3, 8)), nullptr, 16);
}

std::uintptr_t OffsetInProgram(const void* address) {
  // Relative to the load address, as in the call-stack text, so both sides agree wherever the
  // program was loaded.
  return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
}

TEST(CallStackText, StartsAtTheFunctionTheReportIsAboutAndGroupsTheFrames) {
  const ncnstring stack = AKnownFunction();
  ASSERT_FALSE(stack.empty());
  const std::uintptr_t offset = FirstFrameOffset(stack.view());
  const std::uintptr_t function = OffsetInProgram(reinterpret_cast<const void*>(&AKnownFunction));
  // A frame is recorded by its return address, which lies behind the call and so a little after
  // the function's start, never at it.
  EXPECT_GT(offset, function) << stack.c_str();
  EXPECT_LT(offset, function + 0x100) << stack.c_str();
  // gtest's frames below make 9: three lines of three.
  const std::string text(stack.view());
  // Three lines have 2 breaks between them, and three frames to a line take 2 commas each, 6 in
  // all.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 6) << text;
}

// Volatile, so the compiler cannot work out the failing check in advance.
volatile int g_one = 1;

__attribute__((noinline)) void FailAnEnsureCheck() {
  KESTO_ENSURE(g_one == 2);
  asm volatile("" ::: "memory");
}

TEST(EnsureCheckFailed, ReportsTheCallStackFromTheFailingFunction) {
  try {
    FailAnEnsureCheck();
    FAIL() << "the check passed";
  } catch (const StrEnsureFailed& e) {
    const std::u16string description(e.Description());
    const std::string text(description.begin(), description.end());
    const std::size_t stack = text.find("\nCall stack:\n");
    ASSERT_NE(stack, std::string::npos) << text;
    // The heading is 13 characters long with its two line breaks, so this is where the first frame
    // begins.
    const std::uintptr_t offset = FirstFrameOffset(std::string_view(text).substr(stack + 13));
    const std::uintptr_t function = OffsetInProgram(reinterpret_cast<const void*>(&FailAnEnsureCheck));
    EXPECT_GT(offset, function) << text;
    EXPECT_LT(offset, function + 0x100) << text;
  }
}

// The translator on a thread of its own (without the abort message, and with the process's watcher
// not running): faults become exceptions thrown at the faulting instruction, and the frames between
// it and the handler are unwound with their destructors.
TEST(StructuredExceptionTranslator, TurnsFaultsIntoExceptionsThatUnwind) {
  std::thread worker([] {
    InstallStructuredExceptionTranslator(false);
    // Both values are volatile so that the compiler has to carry out the bad access and the
    // division as written and cannot drop them as undefined.
    static volatile std::uintptr_t address = 0x10;
    static volatile int zero = 0;
    bool unwound = false;
    try {
      // Its destructor sets the flag, which shows that the block was unwound between the fault and
      // the handler.
      ScopeExit mark([&] { unwound = true; });
      (void)*reinterpret_cast<volatile int*>(address);
      ADD_FAILURE() << "no fault";
    } catch (const SE_NullPointerRead& e) {
      EXPECT_STREQ(e.what(), "Null pointer read");
    }
    EXPECT_TRUE(unwound);
    // The write goes to 0x18, not to zero itself: small addresses near null count as null pointer
    // accesses too.
    try {
      *reinterpret_cast<volatile int*>(address + 8) = 1;
      ADD_FAILURE() << "no fault";
    } catch (const SE_NullPointerAccess& e) {
      EXPECT_STREQ(e.what(), "Null pointer write");
    }
    try {
      volatile int result = 7 / zero;
      (void)result;
      ADD_FAILURE() << "no fault";
    } catch (const StructuredException& e) {
      EXPECT_EQ(e.Code(), 0xC0000094u);
      EXPECT_STREQ(e.what(), "EXCEPTION_INT_DIVIDE_BY_ZERO");
    }
    // The thread goes on as usual: C++ exceptions pass the translator untouched.
    EXPECT_THROW(throw std::runtime_error("plain"), std::runtime_error);
  });
  worker.join();
}

}  // namespace
}  // namespace kesto
