/*
 * Checks the version functions against RtlGetVersion, called here directly as an independent
 * reference, and the folder functions against known name endings and the environment. The first
 * test compares each number, then tries the yes-or-no functions on both sides of their limits. The
 * second runs the detection itself on a source whose reported version is wrong while its other
 * answers come from the real system, and expects the same text as the live query gives.
 */
#include "driver/windows_version_win.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"
#include "support/ordinal_compare.h"

namespace kesto {
namespace {

OSVERSIONINFOEXW KernelReport() {
  using RtlGetVersionFn = LONG(NTAPI*)(OSVERSIONINFOEXW*);
  const auto getVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOEXW info{};
  // The size must be set before the call: it marks the structure as the extended one, which has
  // the service pack fields.
  info.dwOSVersionInfoSize = sizeof(info);
  // EXPECT and not ASSERT, because ASSERT cannot return from a function that has a result. Without
  // the entry point the caller gets zeros.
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
  // One step past the running version must fail: on 10.0 this asks for 11.0, and the exact check
  // below asks for 10.1.
  EXPECT_FALSE(IsWindowsVersionAtLeast(report.dwMajorVersion + 1, 0, 0));
  EXPECT_TRUE(IsWindowsVersionAtLeast(6, 0, 0));
  EXPECT_TRUE(IsWindowsVersionExactly(report.dwMajorVersion, report.dwMinorVersion));
  EXPECT_FALSE(IsWindowsVersionExactly(report.dwMajorVersion, report.dwMinorVersion + 1));
  if (report.dwMajorVersion == 10) {
    EXPECT_TRUE(IsWindowsBuildAtLeast(report.dwBuildNumber));
    EXPECT_FALSE(IsWindowsBuildAtLeast(report.dwBuildNumber + 1));
  }
}

TEST(SystemWindowsVersion, ProbingFindsTheVersionTheKernelConfirms) {
  // Probing from scratch, as for a process in a compatibility mode, lands on the same values.
  class ForgetfulSource : public VersionSource {
   public:
    // A detection that simply believed this 4.0 would fail the comparison of texts below.
    std::optional<WindowsVersion> ReportedVersion() override { return WindowsVersion{4, 0, 0, 1381, 0}; }
    std::uint32_t Verify(const VersionQuery& query) override { return SystemVersionSource().Verify(query); }
    std::optional<WindowsVersion> Kernel32Version() override { return SystemVersionSource().Kernel32Version(); }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> WorkstationVersion() override {
      return SystemVersionSource().WorkstationVersion();
    }
    std::uint32_t UpdateBuildRevision() override { return SystemVersionSource().UpdateBuildRevision(); }
  } source;
  const WindowsVersion probed = DetermineRealWindowsVersion(source);
  EXPECT_EQ(FormatWindowsVersion(probed, true), WindowsVersionText());
}

TEST(SystemDirectories, AreTheSystemsOwn) {
  const ncstring system = SystemDirectory();
  // "\system32" has 9 characters, and the guard keeps size() - 9 from wrapping around.
  // "C:\Windows\system32" has 19, so the comparison starts at 10.
  ASSERT_GT(system.size(), 9u);
  EXPECT_TRUE(EqualsOrdinalIgnoreCase(system.view().substr(system.size() - 9), u"\\system32")) << ToUtf8ForTest(system);
  const ncstring wow64 = SystemWow64Directory();
  ASSERT_GT(wow64.size(), 9u);
  EXPECT_TRUE(EqualsOrdinalIgnoreCase(wow64.view().substr(wow64.size() - 9), u"\\syswow64")) << ToUtf8ForTest(wow64);
}

TEST(ProgramFiles, FromTheRegistry) {
  wchar_t expanded[MAX_PATH];
  ASSERT_GT(ExpandEnvironmentStringsW(L"%ProgramFiles%", expanded, MAX_PATH), 0u);
  EXPECT_EQ(ProgramFilesDirectory(), reinterpret_cast<const char16_t*>(expanded));
}

}  // namespace
}  // namespace kesto
