// The demo product's programs, as the build made them for the payload: each says what it is and
// refuses, with a failure code, the work it cannot do (yet) or a request it does not understand;
// the event-source program answers requests it does not know and carries the message table of
// the installer's Event Log entries. (Its registration in the prefix's registry is tested in
// hv_event_source_win_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "support/scoped_handle_win.h"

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
        {"UninstallerWithoutEntry", L"uninst.exe", L" \"HalvernKesto-0.01\"", 0x100000,
         "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
         "The uninstall entry HalvernKesto-0.01 could not be read (error 2); nothing was removed.\r\n"},
        {"UninstallerOutsideTheUninstallKey", L"uninst.exe", L" ..\\Run", 0x100000,
         "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
         "Not an uninstall entry of this product: ..\\Run\r\n"},
        // An upgrade run without the objects it shares with the installer is a usage error.
        {"UninstallerUpgradeRunWithoutItsObjects", L"uninst.exe", L" \"HalvernKesto-9.67\" -unat -mode=upgrade",
         0x40000,
         "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
         "Usage error: an upgrade run needs -mode=upgrade, -result=, -done= and -moveQuery=.\r\n"
         "Usage: uninst.exe \"KEY\" -unat -mode=upgrade -result=R -done=D -reinstall -moveQuery=M,Q,E,A\r\n"},
        // Handle values that name nothing in the uninstaller's process.
        {"UninstallerUpgradeRunWithForeignHandles", L"uninst.exe",
         L" \"HalvernKesto-9.67\" -unat -mode=upgrade -result=FFF0 -done=FFF4 -reinstall -moveQuery=FFF8,FFFC,FFEC,FFE8",
         0x40000,
         "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
         "Usage error: -result= or -moveQuery= names no shared memory of this process (error 6).\r\n"},
        // The switch of the tests' build is no switch of the shipped program.
        {"UninstallerWithoutTheTestSwitch", L"uninst.exe",
         L" \"HalvernKesto-9.67\" -unat -mode=upgrade -result=FFF0 -done=FFF4 -reinstall -moveQuery=FFF8,FFFC,FFEC,FFE8 "
         L"-testHandOff",
         0x40000,
         "Halvern Kesto 9.67-69 uninstaller (uninst.exe, 64-bit)\r\n"
         "Usage error: unknown or malformed option -testHandOff.\r\n"
         "Usage: uninst.exe \"KEY\" -unat -mode=upgrade -result=R -done=D -reinstall -moveQuery=M,Q,E,A\r\n"},
        {"MainProgram", L"Kesto.exe", L"", 0,
         "Halvern Kesto 9.67-69 (Kesto.exe, 64-bit)\r\nCore library: KestoCore.dll 9.67-69 (64-bit)\r\n"},
        {"MainProgramWork", L"Kesto.exe", L" /open report.kst", 1,
         "Halvern Kesto 9.67-69 (Kesto.exe, 64-bit)\r\nCore library: KestoCore.dll 9.67-69 (64-bit)\r\n"
         "This build of Kesto has no work to do yet; it cannot carry out: /open report.kst\r\n"},
        {"DumpTool", L"ViDada32.exe", L"", 0,
         "Halvern crash-dump tool 9.67-69 (ViDada32.exe, 64-bit)\r\n"
         "It writes a dump of a failing Halvern program, which starts it with -reason=, -pid=, -tid= and -ep=.\r\n"},
        // Without a reason, the tool knows not what to write (its dumps: crash_e2e_win_test.cpp).
        {"DumpToolWithoutReason", L"ViDada32.exe", L" -pid=1234 -tid=5678 -ep=0x10", ERROR_INVALID_PARAMETER,
         "Halvern crash-dump tool 9.67-69 (ViDada32.exe, 64-bit)\r\n"
         "Usage: ViDada32.exe -reason=R -pid=P -tid=T [-ep=0xADDRESS] [-as=0xSIZE]\r\n"},
        {"EventSourceCommands", L"x64\\HvEventSource.exe", L"", 0,
         "Halvern event-source message program 9.67-69 (HvEventSource.exe, 64-bit)\r\n"
         "  register    registers the event source \"Halvern Installer\" in the Application log, with this\r\n"
         "              program as its message file\r\n"
         "  unregister  removes that registration\r\n"},
        // Requests are taken whole and as written; non-ASCII characters are shown as '?'.
        {"EventSourceUnknown", L"x64\\HvEventSource.exe", L" r\u00e9gister", ERROR_INVALID_PARAMETER,
         "Halvern event-source message program 9.67-69 (HvEventSource.exe, 64-bit)\r\n"
         "Unknown request: r?gister (the commands are \"register\" and \"unregister\").\r\n"},
        {"EventSourceCommandWithMore", L"x64\\HvEventSource.exe", L" register now", ERROR_INVALID_PARAMETER,
         "Halvern event-source message program 9.67-69 (HvEventSource.exe, 64-bit)\r\n"
         "Unknown request: register now (the commands are \"register\" and \"unregister\").\r\n"},
        {"EventSourceCommandCase", L"x64\\HvEventSource.exe", L" Unregister", ERROR_INVALID_PARAMETER,
         "Halvern event-source message program 9.67-69 (HvEventSource.exe, 64-bit)\r\n"
         "Unknown request: Unregister (the commands are \"register\" and \"unregister\").\r\n"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// The uninstaller makes machine-wide changes: Windows must ask for administrator rights before it
// starts it (the list of installed programs starts it plainly). Its manifest says so.
TEST(ProductUninstaller, RequiresAdministratorRights) {
  const std::wstring path = BuiltProgramPath(L"..\\product\\stage\\uninst.exe");
  const UniqueModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module) << "LoadLibraryExW failed with error " << GetLastError();
  const HRSRC resource = FindResourceW(module.Get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(resource, nullptr) << "no manifest";
  const HGLOBAL loaded = LoadResource(module.Get(), resource);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(module.Get(), resource));
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
            std::string::npos)
      << manifest;
}

// The installer reports each Event Log entry as message 0x00041001 with the entry's whole text as
// the one insertion string: the message must give back exactly that text, with nothing added (no
// line end) and nothing in the text taken as a format. Both variants are read as data files, so
// the 32-bit one is checked too although it cannot run here.
class EventSourceMessageTable : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(EventSourceMessageTable, GivesBackTheInsertionStringExactly) {
  const std::wstring path = BuiltProgramPath(L"..\\product\\stage\\") + GetParam();
  const UniqueModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module) << "LoadLibraryExW failed with error " << GetLastError();
  const std::wstring texts[] = {
      L"KestoInstaller 9.67-69 started.",
      L"Line one\r\nLine two: 100% done, %1 %2!s! %% %0 %n \\ .",
      L"Installation failed: C:\\Program Files\\Halvern \u00c4\u00df\u20ac\\Kesto.exe (error 5)\r\n",
      std::wstring(6000, L'x') + L"end",
  };
  for (const std::wstring& text : texts) {
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(text.c_str())};
    std::wstring buffer(16384, L'\0');
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module.Get(),
                                        0x00041001, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    ASSERT_NE(length, 0u) << "FormatMessageW failed with error " << GetLastError();
    buffer.resize(length);
    if (text.size() <= 200) {
      EXPECT_EQ(buffer, text);
    } else {  // without printing thousands of characters when it fails
      EXPECT_EQ(buffer.size(), text.size());
      const std::wstring end = buffer.substr(buffer.size() - std::min<std::size_t>(buffer.size(), 8));
      EXPECT_TRUE(buffer == text) << "the long text comes back changed; it ends in " << ::testing::PrintToString(end);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, EventSourceMessageTable,
                         ::testing::Values(L"x64\\HvEventSource.exe", L"x86\\HvEventSource.exe"),
                         [](const auto& info) {
                           return std::string(std::wstring_view(info.param).starts_with(L"x64") ? "x64" : "x86");
                         });

}  // namespace
}  // namespace kesto
