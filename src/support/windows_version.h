#pragma once

// The Windows version as the kernel knows it, whatever compatibility settings make the process
// believe, and the version tests built on the kernel's own verification.

#include <cstdint>
#include <optional>
#include <utility>

#include "support/nc_string.h"

namespace kesto {

struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t servicePackMajor = 0;
  std::uint32_t build = 0;
  std::uint32_t ubr = 0;  // update build revision
  friend bool operator==(const WindowsVersion&, const WindowsVersion&) = default;
};

// Fields and conditions of a version question (the values of the VER_ constants).
namespace version_field {
inline constexpr std::uint32_t kMinor = 0x01;
inline constexpr std::uint32_t kMajor = 0x02;
inline constexpr std::uint32_t kBuild = 0x04;
inline constexpr std::uint32_t kServicePackMajor = 0x20;
}  // namespace version_field
namespace version_condition {
inline constexpr std::uint8_t kEqual = 1;
inline constexpr std::uint8_t kGreater = 2;
inline constexpr std::uint8_t kGreaterEqual = 3;
}  // namespace version_condition

// One question to the kernel: the fields in typeMask, each with its value and condition.
struct VersionQuery {
  std::uint32_t typeMask = 0;
  std::uint32_t major = 0, minor = 0, servicePackMajor = 0, build = 0;
  std::uint8_t majorCondition = 0, minorCondition = 0, servicePackCondition = 0, buildCondition = 0;

  VersionQuery& Major(std::uint32_t v, std::uint8_t c);
  VersionQuery& Minor(std::uint32_t v, std::uint8_t c);
  VersionQuery& ServicePackMajor(std::uint32_t v, std::uint8_t c);
  VersionQuery& Build(std::uint32_t v, std::uint8_t c);
};

inline constexpr std::uint32_t kStatusSuccess = 0;
inline constexpr std::uint32_t kStatusRevisionMismatch = 0xC0000059;

// What the system says about its version. On Windows: RtlGetVersion, RtlVerifyVersionInfo, the
// version resource of kernel32.dll, NetWkstaGetInfo and the registry's UBR value.
class VersionSource {
 public:
  virtual ~VersionSource() = default;
  // Major, minor, service-pack major and build as reported to this process; nothing when unknown.
  virtual std::optional<WindowsVersion> ReportedVersion() = 0;
  // The kernel's verification: kStatusSuccess, kStatusRevisionMismatch or another status.
  virtual std::uint32_t Verify(const VersionQuery& query) = 0;
  // Major, minor and build from the product version of kernel32.dll.
  virtual std::optional<WindowsVersion> Kernel32Version() = 0;
  // Major and minor from NetWkstaGetInfo.
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> WorkstationVersion() = 0;
  // The registry's update build revision; 0 when missing.
  virtual std::uint32_t UpdateBuildRevision() = 0;
};

// The real version: the reported one when the kernel confirms it, otherwise found by asking the
// kernel one question at a time.
WindowsVersion DetermineRealWindowsVersion(VersionSource& source);

// "10.0.19045.3803 64-bit", "6.1.7601 SP1 32-bit".
ncstring FormatWindowsVersion(const WindowsVersion& version, bool windows64Bit);

// The version tests, answered by the kernel's verification.
bool VersionAtLeast(VersionSource& source, std::uint32_t major, std::uint32_t minor, std::uint32_t servicePackMajor);
bool VersionExactly(VersionSource& source, std::uint32_t major, std::uint32_t minor);
bool BuildAtLeast(VersionSource& source, std::uint32_t build);

// Windows is 64-bit: always for a 64-bit process; otherwise what IsWow64Process answers, or when
// that cannot be asked, whether the native processor architecture is x64 (9).
bool DecideWindows64Bit(bool process64Bit, std::optional<bool> processUnderWow64, std::uint32_t nativeArchitecture);

}  // namespace kesto
