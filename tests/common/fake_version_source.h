#pragma once

// A kernel for the version tests: it knows the real Windows version and answers version questions
// the way RtlVerifyVersionInfo does.

#include <cstdint>
#include <optional>
#include <utility>

#include "support/windows_version.h"

namespace kesto::testing {

inline constexpr std::uint32_t kInvalidParameter = 0xC000000D;

// A kernel that knows the real version and answers version questions the way
// RtlVerifyVersionInfo does: major, minor and service pack are compared as one hierarchical
// version (a later field only when the earlier ones are equal), the build on its own.
class FakeKernel : public VersionSource {
 public:
  WindowsVersion real;
  std::optional<WindowsVersion> reported;  // what RtlGetVersion tells this process
  std::optional<WindowsVersion> kernel32;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> workstation;
  std::uint32_t ubr = 0;
  bool broken = false;              // every question fails
  bool brokenAfterFirst = false;    // only the first question is answered
  bool minorNeverConfirmed = false; // a kernel whose minor tests never succeed
  int questions = 0;

  std::optional<WindowsVersion> ReportedVersion() override { return reported; }
  std::optional<WindowsVersion> Kernel32Version() override { return kernel32; }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> WorkstationVersion() override { return workstation; }
  std::uint32_t UpdateBuildRevision() override { return ubr; }

  std::uint32_t Verify(const VersionQuery& q) override {
    ++questions;
    if (broken || (brokenAfterFirst && questions > 1) || q.typeMask == 0) return kInvalidParameter;
    bool next = true;
    bool ok = true;
    const auto field = [&](std::uint32_t bit, std::uint32_t actual, std::uint32_t wanted, std::uint8_t condition) {
      if (!(q.typeMask & bit) || !next) return;
      ok = Compare(actual, wanted, condition);
      next = actual == wanted;
    };
    field(version_field::kMajor, real.major, q.major, q.majorCondition);
    if (minorNeverConfirmed && (q.typeMask & version_field::kMinor) && !(q.typeMask & version_field::kMajor)) {
      return kStatusRevisionMismatch;
    }
    field(version_field::kMinor, real.minor, q.minor, q.minorCondition);
    field(version_field::kServicePackMajor, real.servicePackMajor, q.servicePackMajor, q.servicePackCondition);
    if (!ok) return kStatusRevisionMismatch;
    if ((q.typeMask & version_field::kBuild) && !Compare(real.build, q.build, q.buildCondition)) {
      return kStatusRevisionMismatch;
    }
    return kStatusSuccess;
  }

 private:
  static bool Compare(std::uint32_t actual, std::uint32_t wanted, std::uint8_t condition) {
    switch (condition) {
      case version_condition::kEqual:
        return actual == wanted;
      case version_condition::kGreater:
        return actual > wanted;
      case version_condition::kGreaterEqual:
        return actual >= wanted;
      default:
        return false;
    }
  }
};

inline WindowsVersion V(std::uint32_t major, std::uint32_t minor, std::uint32_t sp, std::uint32_t build, std::uint32_t ubr = 0) {
  return WindowsVersion{major, minor, sp, build, ubr};
}

}  // namespace kesto::testing
