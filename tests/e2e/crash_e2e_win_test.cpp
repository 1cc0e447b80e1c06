// A failing program with the installer's process entry (tests/programs/crash_probe.cpp), run from a
// folder where the real crash-dump tool lies beside it, as in an installation: what it prints, how
// it ends, and the dump the tool leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/crash_dumps_win.h"
#include "common/sandbox_win.h"
#include "support/crash_dump_win.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::QuoteArgument;
using testing::ReadMinidump;
using testing::RunChild;
using testing::ScratchDir;
using testing::TakeCrashDumps;
using testing::UniqueName;

// Wine ends a process whose stack overflowed with exit code 0 where Windows gives the exception's
// code (0xC00000FD): its own handling of the unhandled exception has no stack left to run on.
constexpr DWORD kWineStackOverflowExit = 0;

struct CrashCase {
  const char* name;
  const wchar_t* failure;  // the probe's argument
  DWORD exitCode;
  std::vector<std::string> printed;  // texts the output holds, in this order
  std::vector<std::uint32_t> dumpReasons;
  std::string commandLineEnd;  // the end of the tool's command line in the dump; empty: not checked
};

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, EndsAsTheFailureDemandsWithItsDump) {
  const CrashCase& c = GetParam();
  ScratchDir folder;
  const std::wstring probeName = L"probe-" + UniqueName() + L".exe";
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"crash_probe.exe").c_str(), folder.Join(probeName).c_str(), TRUE));
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"..\\product\\stage\\ViDada32.exe").c_str(),
                        folder.Join(L"ViDada32.exe").c_str(), TRUE));

  const auto result = RunChild(QuoteArgument(folder.Join(probeName)) + L" " + c.failure, 120000);
  ASSERT_TRUE(result.started);
  ASSERT_FALSE(result.timedOut) << result.output;
  EXPECT_EQ(result.exitCode, c.exitCode) << std::hex << result.exitCode << "\n" << result.output;
  EXPECT_EQ(result.output.rfind("Installer for Halvern Kesto-", 0), 0u) << result.output;
  std::size_t at = 0;
  for (const std::string& text : c.printed) {
    at = result.output.find(text, at);
    ASSERT_NE(at, std::string::npos) << "missing: " << text << "\n" << result.output;
  }

  const auto dumps = TakeCrashDumps(probeName, 0);
  std::vector<std::uint32_t> reasons;
  for (const auto& dump : dumps) reasons.push_back(dump.reason);
  EXPECT_EQ(reasons, c.dumpReasons) << result.output;
  for (const auto& dump : dumps) {
    const auto summary = ReadMinidump(dump.bytes);
    ASSERT_TRUE(summary) << "not a minidump";
    const std::string comment(summary->comment.begin(), summary->comment.end());
    EXPECT_EQ(comment.rfind("HvDump -reason=" + std::to_string(dump.reason) + " -pid=", 0), 0u) << comment;
    if (!c.commandLineEnd.empty()) {
      EXPECT_EQ(comment.substr(comment.size() - std::min(comment.size(), c.commandLineEnd.size())), c.commandLineEnd);
    }
    const std::size_t tid = comment.find(" -tid=");
    ASSERT_NE(tid, std::string::npos);
    const auto threadId = static_cast<std::uint32_t>(std::stoul(comment.substr(tid + 6)));
    // A structured exception's dump (101 to 104, 201, 202) names its exception; the others (a pure
    // virtual call, std::terminate, a failed allocation) have none to name.
    const bool fromException = (dump.reason >= 101 && dump.reason <= 104) || dump.reason == 201 || dump.reason == 202;
    EXPECT_EQ(comment.find(" -ep=0x") != std::string::npos, fromException) << comment;
    if (fromException) {
      // The dump names the failing thread and its exception.
      ASSERT_TRUE(summary->hasExceptionStream) << comment;
      EXPECT_EQ(summary->exceptionThreadId, threadId);
      EXPECT_EQ(summary->exceptionCode, dump.reason == 103 ? 0xC00000FDu : 0xC0000005u);
    }
    // The abort message names the same thread.
    if (c.printed.size() > 1) {
      EXPECT_NE(result.output.find("TID " + std::to_string(threadId) + ","), std::string::npos);
    }
  }
}

const std::string kMessage = "Structured exception in module '";

INSTANTIATE_TEST_SUITE_P(
    Table, CrashReport,
    ::testing::ValuesIn(std::vector<CrashCase>{
        {"NullPointerRead", L"read-0x10", 150,
         {kMessage, "version 9.69,\r\nexception code: 0xC0000005, PID ", "call stack:\r\n",
          "ERROR: std::exception caught: Null pointer read"},
         {201},
         ""},
        {"ReadAtTheLastNullAddress", L"read-0x3FFF", 150,
         {kMessage, "exception code: 0xC0000005", "ERROR: std::exception caught: Null pointer read"}, {201}, ""},
        {"NullPointerWrite", L"write-0x20", 150,
         {kMessage, "exception code: 0xC0000005", "ERROR: std::exception caught: Null pointer write"}, {202}, ""},
        {"ReadAboveTheNullArea", L"read-0x4000", 0xC0000005, {kMessage, "exception code: 0xC0000005"}, {102}, ""},
        {"ExecutionAtZero", L"execute-0", 0xC0000005, {kMessage, "exception code: 0xC0000005"}, {102}, ""},
        {"IntegerDivisionByZero", L"divide-by-zero", 150,
         {kMessage, "exception code: 0xC0000094", "ERROR: std::exception caught: EXCEPTION_INT_DIVIDE_BY_ZERO"},
         {},
         ""},
        {"StackOverflow", L"stack-overflow", kWineStackOverflowExit, {kMessage, "exception code: 0xC00000FD"}, {103}, ""},
        {"PureVirtualCall", L"pure-virtual-call", 3, {"Pure virtual function call"}, {105}, ""},
        {"Terminate", L"terminate", 3, {}, {106}, ""},
        {"FailedSmallAllocation", L"small-allocation", 0xC0000017, {}, {108}, " -as=0x10000"},
        {"FailedLargeAllocation", L"large-allocation", 150, {"ERROR: std::exception caught: std::bad_alloc"}, {}, ""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The attacker puts a "ViDada32.exe" of their own beside an installer in a folder they can write
// (Downloads): the elevated installer must not start it when it fails. Under Wine every process
// is elevated and every folder is the user's, so the installer's own check refuses the tool here;
// the program planted reports its start into a file (the upgrade probe, given KESTO_PROBE_REPORT).
TEST(CrashReportPlantedTool, IsNeverStartedFromAFolderOthersCanChange) {
  ScratchDir folder;
  const std::wstring probeName = L"probe-" + UniqueName() + L".exe";
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"crash_probe.exe").c_str(), folder.Join(probeName).c_str(), TRUE));
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"upgrade_uninstaller_probe.exe").c_str(),
                        folder.Join(L"ViDada32.exe").c_str(), TRUE));
  const std::wstring marker = folder.Join(L"planted-tool-ran.txt");
  SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", marker.c_str());
  const auto result =
      RunChild(QuoteArgument(folder.Join(probeName)) + L" -installersCheck read-0x10", 120000);
  SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", nullptr);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 150u) << result.output;
  EXPECT_NE(result.output.find(kDumpToolRefusedLine), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("ERROR: std::exception caught: Null pointer read"), std::string::npos) << result.output;
  EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES) << "the planted tool ran";
  EXPECT_TRUE(TakeCrashDumps(probeName, 0).empty());
}

}  // namespace
}  // namespace kesto
