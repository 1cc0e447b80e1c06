/*
 * Compares the version, the system folders and the program folder that the support code finds with
 * what Windows reports on the machine running the test. One test hides the reported version behind
 * ForgetfulSource, so that probing has to reach the same result as the normal way. The decision
 * for 32-bit processes cannot arise naturally in this 64-bit program, so it runs on Wow64Fakes,
 * whose shared static fields are set anew before each call.
 */
#include "support/system_paths_win.h"
#include "support/windows_version_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"
#include "support/ordinal_compare.h"

namespace kesto {
namespace {

// Asks RtlGetVersion, looked up by name at run time. If it is missing, the failure is recorded and
// a zeroed structure returned, so the caller's comparisons still run.
OSVERSIONINFOEXW KernelReport() {
  using RtlGetVersionFn = LONG(NTAPI*)(OSVERSIONINFOEXW*);
  const auto getVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOEXW info{};
  // Must be set before the call: the size tells the function that this is the extended structure,
  // whose service pack fields are to be filled in as well.
  info.dwOSVersionInfoSize = sizeof(info);
  EXPECT_NE(getVersion, nullptr);
  if (getVersion) getVersion(&info);
  return info;
}

// This process runs without a compatibility mode: the real version is the one the kernel reports.
TEST(SystemWindowsVersion, MatchesTheKernelsReport) {
  const OSVERSIONINFOEXW report = KernelReport();
  const WindowsVersion version = GetRealWindowsVersion();
  EXPECT_EQ(version.major, report.dwMajorVersion);
  EXPECT_EQ(version.minor, report.dwMinorVersion);
  EXPECT_EQ(version.servicePackMajor, report.wServicePackMajor);
  EXPECT_EQ(version.build, report.dwBuildNumber);
  EXPECT_TRUE(IsWindows64Bit());  // a 64-bit process
  EXPECT_EQ(WindowsVersionText(), FormatWindowsVersion(version, true));

  EXPECT_TRUE(IsWindowsVersionAtLeast(report.dwMajorVersion, report.dwMinorVersion, report.wServicePackMajor));
  // The next major version with minor 0 is the nearest one that must fail, so this and the check
  // above test both sides of the limit.
  EXPECT_FALSE(IsWindowsVersionAtLeast(report.dwMajorVersion + 1, 0, 0));
  EXPECT_TRUE(IsWindowsVersionAtLeast(6, 0, 0));
  EXPECT_TRUE(IsWindowsVersionExactly(report.dwMajorVersion, report.dwMinorVersion));
  EXPECT_FALSE(IsWindowsVersionExactly(report.dwMajorVersion, report.dwMinorVersion + 1));
  // The build test holds on Windows 10 version numbers only, so on an older system the first
  // expectation would fail.
  if (report.dwMajorVersion == 10) {
    EXPECT_TRUE(IsWindowsBuildAtLeast(report.dwBuildNumber));
    EXPECT_FALSE(IsWindowsBuildAtLeast(report.dwBuildNumber + 1));
  }
}

TEST(SystemWindowsVersion, ProbingFindsTheVersionTheKernelConfirms) {
  // Probing from scratch, as for a process in a compatibility mode, lands on the same values.
  class ForgetfulSource : public VersionSource {
   public:
    // Reports 4.0.1381, which the kernel of a newer system does not confirm. The other methods
    // pass on to the real source, so the probes get true answers.
    std::optional<WindowsVersion> ReportedVersion() override { return WindowsVersion{4, 0, 0, 1381, 0}; }
    std::uint32_t Verify(const VersionQuery& query) override { return SystemVersionSource().Verify(query); }
    std::optional<WindowsVersion> Kernel32Version() override { return SystemVersionSource().Kernel32Version(); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> WorkstationVersion() override {
      return SystemVersionSource().WorkstationVersion();
    }
    std::uint32_t UpdateBuildRevision() override { return SystemVersionSource().UpdateBuildRevision(); }
  } source;
  const WindowsVersion probed = DetermineRealWindowsVersion(source);
  // The text contains the revision too, which is why UpdateBuildRevision is passed on as well.
  EXPECT_EQ(FormatWindowsVersion(probed, true), WindowsVersionText());
}

TEST(SystemDirectories, AreTheSystemsOwn) {
  const ncstring system = SystemDirectory();
  // Both endings compared here have 9 characters. The check keeps size() - 9 from wrapping below
  // zero and asks for at least one character in front.
  ASSERT_GT(system.size(), 9u);
  EXPECT_TRUE(EqualsOrdinalIgnoreCase(system.view().substr(system.size() - 9), u"\\system32")) << ToUtf8ForTest(system);
  // This folder exists on 64-bit Windows only, so the test needs such a system.
  const ncstring wow64 = SystemWow64Directory();
  ASSERT_GT(wow64.size(), 9u);
  EXPECT_TRUE(EqualsOrdinalIgnoreCase(wow64.view().substr(wow64.size() - 9), u"\\syswow64")) << ToUtf8ForTest(wow64);
}

// The 32-bit answer, from system functions that may be missing or fail: fakes that record their calls.
struct Wow64Fakes {
  static inline BOOL wow64Result = FALSE;
  static inline BOOL wow64Answer = FALSE;
  static inline WORD nativeArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  static inline WORD emulatedArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  // Each fake appends its name and a space, so one string comparison checks which functions were
  // called, how often and in what order.
  static inline std::string calls;

  static BOOL WINAPI IsWow64Process(HANDLE process, PBOOL answer) {
    calls += process == GetCurrentProcess() ? "IsWow64Process " : "IsWow64Process(other) ";
    // On failure the answer is left unwritten, so the code under test must look at the result
    // first.
    if (wow64Result) *answer = wow64Answer;
    return wow64Result;
  }
  static void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) {
    calls += "GetNativeSystemInfo ";
    info->wProcessorArchitecture = nativeArchitecture;
  }
  static void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
    calls += "GetSystemInfo ";
    info->wProcessorArchitecture = emulatedArchitecture;
  }
};

struct Wow64Case {
  const char* name;
  // False leaves the function pointer unset, as on a system that does not export the function.
  bool hasIsWow64Process;
  BOOL wow64Result;
  BOOL wow64Answer;
  bool hasGetNativeSystemInfo;
  WORD nativeArchitecture;
  WORD emulatedArchitecture;
  bool expected;
  const char* calls;
};

class Windows64BitFor32BitProcess : public ::testing::TestWithParam<Wow64Case> {};

TEST_P(Windows64BitFor32BitProcess, Decides) {
  const Wow64Case& c = GetParam();
  Wow64Fakes::wow64Result = c.wow64Result;
  Wow64Fakes::wow64Answer = c.wow64Answer;
  Wow64Fakes::nativeArchitecture = c.nativeArchitecture;
  Wow64Fakes::emulatedArchitecture = c.emulatedArchitecture;
  // The log outlives a test case; without this the calls of the previous case would stand in
  // front.
  Wow64Fakes::calls.clear();
  Wow64Functions functions;
  if (c.hasIsWow64Process) functions.isWow64Process = &Wow64Fakes::IsWow64Process;
  if (c.hasGetNativeSystemInfo) functions.getNativeSystemInfo = &Wow64Fakes::GetNativeSystemInfo;
  functions.getSystemInfo = &Wow64Fakes::GetSystemInfo;
  EXPECT_EQ(IsWindows64BitFor32BitProcess(functions), c.expected);
  EXPECT_EQ(Wow64Fakes::calls, c.calls);
}

constexpr WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr WORD kAmd64 = PROCESSOR_ARCHITECTURE_AMD64;

// In each row the values that must not count point to the opposite answer. FailsNativeAmd64, for
// example, has x86 as the emulated processor: asking GetSystemInfo would give false where true is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Table, Windows64BitFor32BitProcess,
    ::testing::ValuesIn(std::vector<Wow64Case>{
        // A system without IsWow64Process has no WOW64, whatever else it says.
        {"NoIsWow64Process", false, FALSE, FALSE, true, kAmd64, kAmd64, false, ""},
        {"UnderWow64", true, TRUE, TRUE, true, kX86, kX86, true, "IsWow64Process "},
        {"NotUnderWow64", true, TRUE, FALSE, true, kAmd64, kAmd64, false, "IsWow64Process "},
        // The call fails: the native processor decides.
        {"FailsNativeAmd64", true, FALSE, FALSE, true, kAmd64, kX86, true, "IsWow64Process GetNativeSystemInfo "},
        {"FailsNativeX86", true, FALSE, FALSE, true, kX86, kAmd64, false, "IsWow64Process GetNativeSystemInfo "},
        // ... and without GetNativeSystemInfo, GetSystemInfo.
        {"FailsNoNativeAmd64", true, FALSE, FALSE, false, kX86, kAmd64, true, "IsWow64Process GetSystemInfo "},
        {"FailsNoNativeX86", true, FALSE, FALSE, false, kAmd64, kX86, false, "IsWow64Process GetSystemInfo "},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramFiles, FromTheRegistry) {
  wchar_t expanded[MAX_PATH];
  // The call returns 0 on failure, and the buffer would then hold nothing to compare with.
  ASSERT_GT(ExpandEnvironmentStringsW(L"%ProgramFiles%", expanded, MAX_PATH), 0u);
  // The cast works because wchar_t has 16 bits on Windows, the same as char16_t.
  EXPECT_EQ(ProgramFilesDirectory(), reinterpret_cast<const char16_t*>(expanded));
}

}  // namespace
}  // namespace kesto
