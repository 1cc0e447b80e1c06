/*
 * Checks how child processes are started, waited for and reported, and how the program relaunches
 * itself elevated. Most tests start small helper programs and look at the exit code, the NcErr
 * record and the thread's last error. Where a failure of Windows is hard to provoke, a class
 * derived from ChildProcessCalls answers in its place and is passed as the last argument. Such a
 * class usually hands the call on to the base class as well, so that a real process stands behind
 * the faked answer.
 */
#include "common/test_text.h"
#include "support/child_process_win.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/file_tree_win.h"
#include "support/scoped_handle_win.h"
#include "common/sandbox_win.h"
#include "common/text_printers.h"

namespace kesto {
namespace {

using testing::U16;

// The program path is quoted because an unquoted one is refused before anything starts. The
// arguments follow after one blank, and the first of them is the code the child is to exit with.
std::u16string ExitWith(const std::wstring& arguments) {
  return U16(L"\"" + testing::BuiltProgramPath(L"exit_with.exe") + L"\" " + arguments);
}

TEST(SpawnChildAndWait, PassesTheChildsExitCodeThrough) {
  // The last two codes have the top bit set, so they show that all 32 bits come through and that a
  // code which looks like an error is still a plain result. They are passed in decimal, 0xC0000005
  // as 3221225477.
  for (std::uint32_t code : {0u, 3010u, 0xC0000005u, 0xFFFFFFFFu}) {
    std::uint32_t exitCode = 0;
    // Filled with values of its own, so that a record reset to zero would be noticed as well as
    // one that was overwritten.
    NcErr error{2, 77, u"untouched"};
    ASSERT_TRUE(SpawnChildAndWait(exitCode, error, ExitWith(std::to_wstring(code))));
    EXPECT_EQ(exitCode, code);
    EXPECT_EQ(error.code, 77u);  // the record is not touched on success
  }
}

TEST(SpawnChildAndWait, RefusedLinesStartNothing) {
  struct Case {
    std::u16string commandLine;
    const char16_t* reason;
  };
  // A program that exists, so a line that slipped through the check would really start it and the
  // test would see something other than kChildNotRun.
  const std::wstring program = testing::BuiltProgramPath(L"exit_with.exe");
  const Case cases[] = {
      {u"", u"SpawnChildAndWait: Command line is empty"},
      {U16(program) + u" 5", u"SpawnChildAndWait: Program path must be quoted"},
      {u"\"" + U16(program) + u"\"5", u"SpawnChildAndWait: Program path is ambiguous"},
      {u"\"\" 5", u"SpawnChildAndWait: Program path is empty or improperly quoted"},
      {u"\"" + U16(program) + u" 5", u"SpawnChildAndWait: Program path is improperly quoted"},
      {u"\"  \" 5", u"SpawnChildAndWait: Program path contains only whitespace"},
      {u"\"C:\\a\x01.exe\" 5", u"SpawnChildAndWait: Program path contains one or more control characters"},
  };
  for (const Case& c : cases) {
    std::uint32_t exitCode = 0;
    NcErr error;
    // Cleared first, so that the 87 expected below must have been set by this call and is not left
    // over from an earlier one.
    SetLastError(0);
    EXPECT_FALSE(SpawnChildAndWait(exitCode, error, c.commandLine)) << ToUtf8ForTest(c.commandLine);
    EXPECT_EQ(exitCode, kChildNotRun);
    EXPECT_EQ(error.kind, 2u);
    EXPECT_EQ(error.code, 87u);
    EXPECT_EQ(std::u16string_view(error.location), c.reason);
    EXPECT_EQ(GetLastError(), 87u);
  }
}

TEST(SpawnChildAndWait, AProgramThatCannotBeStarted) {
  testing::ScratchDir dir;
  std::uint32_t exitCode = 0;
  NcErr error;
  // The line is well formed and passes the check, so the failure comes from CreateProcessW, and
  // its error code has to reach both the record and the last error.
  EXPECT_FALSE(SpawnChildAndWait(exitCode, error, u"\"" + dir.Join16(L"missing.exe") + u"\" /x"));
  EXPECT_EQ(exitCode, kChildNotRun);
  EXPECT_EQ(error.kind, 2u);
  EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(std::u16string_view(error.location), u"SpawnChildAndWait, line 103: CreateProcessW");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A child gets the handles it is given and no other inheritable handle of the installer, and starts
// in the system directory, not in the folder the installer was started from (a Downloads folder).
TEST(StartChildWithHandles, OnlyTheListedHandlesAndTheSystemDirectory) {
  testing::ScratchDir dir;
  const std::wstring report = dir.Join(L"handles.txt");
  // Both events are made inheritable, so the list passed to the start is all that can keep the
  // second one from the child.
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  const UniqueHandle listed(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  const UniqueHandle unlisted(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(listed && unlisted);
  // An inherited handle has the same value in the child, so the number can be handed over as text:
  // a handle of 0x1A4 becomes 1A4.
  const auto hex = [](HANDLE handle) {
    wchar_t text[32];
    swprintf(text, 32, L"%llX", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle)));
    return std::wstring(text);
  };
  const std::wstring program = testing::BuiltProgramPath(L"handle_probe.exe");
  // Not const, because CreateProcessW may write into the command line it is given.
  std::wstring command = L"\"" + program + L"\" \"" + report + L"\" " + hex(listed.Get()) + L" " + hex(unlisted.Get());
  // The installer's own current folder is the scratch folder meanwhile.
  wchar_t previous[MAX_PATH];
  // The current folder belongs to the whole process, so the old one is kept and put back.
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
  const HANDLE handles[] = {listed.Get()};
  UniqueProcessInformation process;
  const BOOL started = StartChildWithHandles(program.c_str(), command.data(), handles, 0, process.Put());
  // Restored before the assertion below, which leaves the test at once on failure. Later tests
  // would otherwise run in the scratch folder, and Windows does not delete a folder that is the
  // current one of a process.
  SetCurrentDirectoryW(previous);
  ASSERT_TRUE(started) << GetLastError();
  // The report is read after the child has ended, when it is complete.
  ASSERT_EQ(WaitForSingleObject(process.Process(), 30000), WAIT_OBJECT_0);
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  const std::vector<std::string> lines = testing::ReadTextLines(report);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "valid");
  EXPECT_EQ(lines[1], "invalid");
  // Compared without regard to case, as Windows may spell the same folder differently. The length
  // from GetSystemDirectoryW does not count the terminator, which is what the comparison expects.
  EXPECT_EQ(CompareStringOrdinal(std::wstring(lines[2].begin(), lines[2].end()).c_str(), -1, system,
                                 static_cast<int>(length), TRUE),
            CSTR_EQUAL)
      << lines[2];
}

// Does not wait, and cannot read the exit code: the child is still running when it is asked.
class UnreadableChild : public ChildProcessCalls {
 public:
  // Claims at once that the child has ended, which sends the caller on to ask for the exit code.
  DWORD Wait(HANDLE, DWORD) const override { return WAIT_OBJECT_0; }
  BOOL GetExitCode(HANDLE, DWORD*) const override {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  BOOL Terminate(HANDLE process, UINT code) const override {
    terminated = process;
    // The faked failure still ends the real child, so no process outlives the test. The error is
    // set after the base call, which could change it.
    if (failTermination) {
      ChildProcessCalls::Terminate(process, code);  // still end the child
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return ChildProcessCalls::Terminate(process, code);
  }
  bool failTermination = false;
  // Mutable because the overridden calls are const and the test still has to see which process was
  // to be ended.
  mutable HANDLE terminated = nullptr;
};

TEST(SpawnChildAndWait, AChildWhoseExitCodeCannotBeReadIsTerminated) {
  UnreadableChild calls;
  std::uint32_t exitCode = 0;
  NcErr error;
  // The call succeeds although the child's 7 is not known: the child was started, and what became
  // of it is told by the special value in exitCode.
  ASSERT_TRUE(SpawnChildAndWait(exitCode, error, ExitWith(L"7 60000"), calls));
  EXPECT_NE(calls.terminated, nullptr);
  EXPECT_EQ(exitCode, kChildTerminated);

  calls.failTermination = true;
  ASSERT_TRUE(SpawnChildAndWait(exitCode, error, ExitWith(L"7 60000"), calls));
  EXPECT_EQ(exitCode, kChildTerminationFailed);
}

TEST(SpawnChildAndWait, StillActiveIsNotAnExitCode) {
  // A child that reports 259 (STILL_ACTIVE) cannot be told from a running one.
  class StillActive : public ChildProcessCalls {
   public:
    BOOL GetExitCode(HANDLE process, DWORD* code) const override {
      // The real call runs first and its answer is then replaced by 259, whatever the child
      // returned.
      ChildProcessCalls::GetExitCode(process, code);
      *code = STILL_ACTIVE;
      return TRUE;
    }
  } calls;
  std::uint32_t exitCode = 0;
  NcErr error;
  ASSERT_TRUE(SpawnChildAndWait(exitCode, error, ExitWith(L"0"), calls));
  // The child ends by itself with 0, and TerminateProcess can fail on a process that has already
  // ended, so both answers are right.
  EXPECT_TRUE(exitCode == kChildTerminated || exitCode == kChildTerminationFailed) << exitCode;
}

// The relaunch under this platform: the "runas" verb runs the program without a prompt.
TEST(RelaunchCurrentProcessAsAdmin, TheCopyGetsTheExtraArgumentsAndItsCodeComesBack) {
  testing::ScratchDir dir;
  const std::wstring report = dir.Join(L"arguments.txt");
  // The relaunch starts a copy of the program it is called from, so it runs inside a small probe
  // and not in the test program. The probe prints the result as one line, and the arguments the
  // copy received end up in the report file.
  const testing::ChildResult result = testing::RunChild(
      testing::QuoteArgument(testing::BuiltProgramPath(L"relaunch_probe.exe")) + L" \"" + report + L"\" 3010");
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 3010u) << result.output;
  EXPECT_NE(result.output.find("ok=1 exit=3010 kind=2 code=0 last=0 location=RelaunchCurrentProcessAsAdmin_WaitExit, "
                               "line 111"),
            std::string::npos)
      << result.output;

  const std::string bytes = testing::ReadTestFile(report);
  // The report holds raw UTF-16, two bytes to a unit. The extra argument comes first, and the
  // original ones follow with their quotes unchanged.
  const std::u16string arguments(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  EXPECT_EQ(arguments, u"-noRelaunch \"" + U16(report) + u"\" 3010");
}

// Refuses the elevation with a chosen error and records the request. File and parameters are
// copied into strings, because the pointers in the structure need to be valid only during the
// call.
class RefusingShell : public ChildProcessCalls {
 public:
  BOOL Execute(SHELLEXECUTEINFOW* info) const override {
    seen = *info;
    file = info->lpFile;
    parameters = info->lpParameters;
    SetLastError(error);
    return FALSE;
  }
  DWORD error = ERROR_CANCELLED;
  mutable SHELLEXECUTEINFOW seen{};
  mutable std::wstring file;
  mutable std::wstring parameters;
};

TEST(RelaunchCurrentProcessAsAdmin, ARefusedElevationIsReported) {
  RefusingShell calls;
  NcErr error;
  EXPECT_EQ(RelaunchCurrentProcessAsAdmin(error, u"-noRelaunch", calls), nullptr);
  EXPECT_EQ(error.kind, 2u);
  EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_CANCELLED));
  EXPECT_EQ(std::u16string_view(error.location), u"RelaunchCurrentProcessAsAdmin, line 54: ShellExecuteExW");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
  EXPECT_EQ(std::wstring(calls.seen.lpVerb), L"runas");
  EXPECT_EQ(calls.seen.fMask, 0x8440u);
  EXPECT_EQ(calls.seen.nShow, SW_SHOWNORMAL);
  EXPECT_EQ(calls.seen.lpDirectory, nullptr);
  wchar_t ownPath[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, ownPath, MAX_PATH);
  EXPECT_EQ(calls.file, ownPath);
  // With position 0, rfind matches just at the start, so this asks for the extra argument in
  // front, followed by a blank.
  EXPECT_EQ(calls.parameters.rfind(L"-noRelaunch ", 0), 0u);

  // A value no child returned, to show that a failed relaunch leaves the caller's variable alone.
  // The location stays that of the inner function, where the failure arose.
  std::uint32_t exitCode = 99;
  EXPECT_FALSE(RelaunchCurrentProcessAsAdmin_WaitExit(exitCode, error, u"-noRelaunch", calls));
  EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_CANCELLED));
  EXPECT_EQ(std::u16string_view(error.location), u"RelaunchCurrentProcessAsAdmin, line 54: ShellExecuteExW");
  EXPECT_EQ(exitCode, 99u);

  // A failure without an error code still reads as a failure.
  calls.error = 0;
  EXPECT_FALSE(RelaunchCurrentProcessAsAdmin_WaitExit(exitCode, error, u"", calls));
  EXPECT_EQ(error.code, kErrorFunctionFailed);
  // With no extra text the parameters do not begin with the switch, so it comes from the caller
  // and is not added by the function.
  EXPECT_EQ(calls.parameters.rfind(L"-noRelaunch", 0), std::wstring::npos);
}

// Starts a real process (a program that ends at once, in place of a copy of the test program)
// but answers the wait itself.
class WaitAnswers : public ChildProcessCalls {
 public:
  // Redirects the request to exit_with.exe with the code 0. The base call fills in the caller's
  // own structure, so the process handle the caller waits on is a real one.
  BOOL Execute(SHELLEXECUTEINFOW* info) const override {
    info->lpFile = m_program.c_str();
    info->lpParameters = L"0";
    return ChildProcessCalls::Execute(info);
  }
  DWORD Wait(HANDLE handle, DWORD) const override {
    // Really waits for the child, with a limit of its own, so that an exit code read afterwards is
    // final. The faked error is set last because the wait could change it.
    ChildProcessCalls::Wait(handle, 60000);
    SetLastError(waitError);
    return waitResult;
  }
  BOOL GetExitCode(HANDLE process, DWORD* code) const override {
    // Zero means that the real exit code is read.
    if (exitCodeError != 0) {
      SetLastError(exitCodeError);
      return FALSE;
    }
    return ChildProcessCalls::GetExitCode(process, code);
  }
  DWORD waitResult = WAIT_OBJECT_0;
  DWORD waitError = 0;
  DWORD exitCodeError = 0;

 private:
  std::wstring m_program = testing::BuiltProgramPath(L"exit_with.exe");
};

TEST(RelaunchCurrentProcessAsAdmin_WaitExit, WaitResults) {
  struct Case {
    DWORD waitResult;
    DWORD waitError;
    DWORD exitCodeError;
    bool ok;
    std::uint32_t code;
    const char16_t* location;
  };
  // A failed wait that leaves no error code is reported as kErrorFunctionFailed, and so is a
  // timeout, as an unexpected result. An abandoned wait counts as the end of the child: its code 0
  // is read, and the record still gets a location.
  const Case cases[] = {
      {WAIT_FAILED, ERROR_INVALID_HANDLE, 0, false, ERROR_INVALID_HANDLE,
       u"RelaunchCurrentProcessAsAdmin_WaitExit, line 95: WaitForSingleObject"},
      {WAIT_FAILED, 0, 0, false, kErrorFunctionFailed,
       u"RelaunchCurrentProcessAsAdmin_WaitExit, line 95: WaitForSingleObject"},
      {WAIT_TIMEOUT, 0, 0, false, kErrorFunctionFailed,
       u"RelaunchCurrentProcessAsAdmin_WaitExit, line 101: WaitForSingleObject: Unexpected return value"},
      {WAIT_OBJECT_0, 0, ERROR_ACCESS_DENIED, false, ERROR_ACCESS_DENIED,
       u"RelaunchCurrentProcessAsAdmin_WaitExit, line 107: GetExitCodeProcess"},
      {WAIT_ABANDONED, 0, 0, true, 0, u"RelaunchCurrentProcessAsAdmin_WaitExit, line 111"},
  };
  for (const Case& c : cases) {
    WaitAnswers calls;
    calls.waitResult = c.waitResult;
    calls.waitError = c.waitError;
    calls.exitCodeError = c.exitCodeError;
    std::uint32_t exitCode = 12345;
    NcErr error;
    EXPECT_EQ(RelaunchCurrentProcessAsAdmin_WaitExit(exitCode, error, u"", calls), c.ok);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(std::u16string_view(error.location), c.location);
    // The last error mirrors the record in every row, with 0 after success.
    EXPECT_EQ(GetLastError(), c.code);
    if (!c.ok) {
      EXPECT_EQ(exitCode, 12345u);
    }
  }
}

}  // namespace
}  // namespace kesto
