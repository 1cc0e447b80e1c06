// The demo product's programs, as the build made them for the payload: each says what it is and
// refuses, with a failure code, the work it cannot do yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_process_win.h"

namespace kesto {
namespace {

using testing::BuiltProgramPath;
using testing::QuoteArgument;
using testing::RunChild;

struct ProgramCase {
  const char* name;
  const wchar_t* program;  // below the build's product/stage folder
  const wchar_t* arguments;
  DWORD exitCode;
  std::string output;
};

class ProductProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProductProgram, SaysWhatItIs) {
  const ProgramCase& c = GetParam();
  const std::wstring path = BuiltProgramPath(L"..\\product\\stage\\") + c.program;
  const auto result = RunChild(QuoteArgument(path) + c.arguments, 60000);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProductProgram,
    ::testing::ValuesIn(std::vector<ProgramCase>{
        {"Uninstaller", L"uninst.exe", L"", 0,
         "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
         "Windows starts it from the product's uninstall entry; it is not meant to be run by hand.\r\n"},
        {"UninstallerRemoval", L"uninst.exe", L" \"HalvernKesto-9.67\"", 0x100000,
         "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
         "This build of the uninstaller cannot remove installations yet; nothing was changed.\r\n"
         "Requested: HalvernKesto-9.67\r\n"},
        {"MainProgram", L"Kesto.exe", L"", 0,
         "Halvern Kesto 9.67-69 (Kesto.exe, 64-bit)\r\nCore library: KestoCore.dll 9.67-69 (64-bit)\r\n"},
        {"MainProgramWork", L"Kesto.exe", L" /open report.kst", 1,
         "Halvern Kesto 9.67-69 (Kesto.exe, 64-bit)\r\nCore library: KestoCore.dll 9.67-69 (64-bit)\r\n"
         "This build of Kesto has no work to do yet; it cannot carry out: /open report.kst\r\n"},
        {"DumpTool", L"ViDada32.exe", L" -pid=1234 -tid=5678 -ep=0x10", 1,
         "Halvern crash-dump tool 9.67-69 (ViDada32.exe, 64-bit)\r\n"
         "This build of the crash-dump tool cannot write dumps yet; no dump was written.\r\n"
         "Requested: -pid=1234 -tid=5678 -ep=0x10\r\n"},
        {"EventSourceRegister", L"x64\\HvEventSource.exe", L" register", 1,
         "Halvern event-source message program 9.67-69 (HvEventSource.exe, 64-bit)\r\n"
         "This build cannot register the event source \"Halvern Installer\" yet; nothing was registered.\r\n"},
        {"EventSourceUnknown", L"x64\\HvEventSource.exe", L" unregister", 1,
         "Halvern event-source message program 9.67-69 (HvEventSource.exe, 64-bit)\r\n"
         "Unknown request: unregister (the only command is \"register\").\r\n"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kesto
