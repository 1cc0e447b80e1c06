// The one guard that switches WOW64 file system redirection off for a scope, through its seam: the
// tests run in a 64-bit process, which Wine never runs under WOW64, so the real switch cannot be
// made here.

#include "support/wow64_redirection_win.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/delete_on_reboot_win.h"
#include "support/reg_safe_modify_win.h"
#include "support/registry_win.h"

namespace ZARoz {
namespace {

// Records the calls; the switches set the thread's last error as a failing or chatty system call
// would.
class RecordingWow64Calls : public Wow64RedirectionCalls {
 public:
  bool IsUnderWow64() const override { return underWow64; }
  BOOL DisableWow64Redirection(void** oldValue) const override {
    calls.push_back(L"disable");
    *oldValue = reinterpret_cast<void*>(0x77);
    SetLastError(disableError);
    return disableError == ERROR_SUCCESS;
  }
  BOOL RevertWow64Redirection(void* oldValue) const override {
    calls.push_back(oldValue == reinterpret_cast<void*>(0x77) ? L"revert" : L"revert (wrong value)");
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }

  bool underWow64 = true;
  DWORD disableError = ERROR_SUCCESS;
  mutable std::vector<std::wstring> calls;
};

struct GuardCase {
  const char* name;
  bool wanted;
  bool underWow64;
  DWORD disableError;
  bool off;
  std::vector<std::wstring> calls;
};

class Wow64Guard : public ::testing::TestWithParam<GuardCase> {};

// Switched off only when wanted and under WOW64; switched back exactly when it was switched off,
// with the value the switch gave; the last error of the scope survives the switch back.
TEST_P(Wow64Guard, SwitchesBackWhatItSwitchedOffAndKeepsTheLastError) {
  const GuardCase& c = GetParam();
  RecordingWow64Calls seam;
  seam.underWow64 = c.underWow64;
  seam.disableError = c.disableError;
  {
    Wow64RedirectionOff guard(c.wanted, seam);
    EXPECT_EQ(guard.Off(), c.off);
    SetLastError(ERROR_SHARING_VIOLATION);  // the failure the scope is about to report
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(seam.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wow64Guard,
    ::testing::ValuesIn(std::vector<GuardCase>{
        {"WantedUnderWow64", true, true, ERROR_SUCCESS, true, {L"disable", L"revert"}},
        {"NotWanted", false, true, ERROR_SUCCESS, false, {}},
        {"NotUnderWow64", true, false, ERROR_SUCCESS, false, {}},
        {"SwitchFails", true, true, ERROR_CALL_NOT_IMPLEMENTED, false, {L"disable"}},
    }),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// The system's seam in this 64-bit process: not under WOW64, so the guard makes no switch at all.
TEST(Wow64GuardSystem, A64BitProcessIsNotUnderWow64) {
  EXPECT_FALSE(Wow64RedirectionCalls::System().IsUnderWow64());
  EXPECT_FALSE(DeleteOnRebootCalls::System().IsUnderWow64());
  Wow64RedirectionOff guard(true, Wow64RedirectionCalls::System());
  EXPECT_FALSE(guard.Off());
}

// Objects that keep a seam by reference for their scope refuse a temporary one at compile time;
// a seam that outlives them is taken.
static_assert(std::is_constructible_v<Wow64RedirectionOff, bool, RecordingWow64Calls&>);
static_assert(!std::is_constructible_v<Wow64RedirectionOff, bool, RecordingWow64Calls&&>);
static_assert(!std::is_constructible_v<Wow64RedirectionOff, RecordingWow64Calls>);
static_assert(std::is_constructible_v<GuardMutexHold, const RegGuardCalls&>);
static_assert(!std::is_constructible_v<GuardMutexHold, RegGuardCalls&&>);
static_assert(std::is_constructible_v<CDeleteOnReboot, std::u16string_view, const DeleteOnRebootCalls&>);
static_assert(!std::is_constructible_v<CDeleteOnReboot, std::u16string_view, DeleteOnRebootCalls&&>);
static_assert(std::is_constructible_v<CRegOpen<false>, RegKeyPath, const RegistryCalls&>);
static_assert(!std::is_constructible_v<CRegOpen<false>, RegKeyPath, RegistryCalls&&>);
static_assert(!std::is_constructible_v<CRegWrite<true>, HKEY, std::u16string_view, std::uint32_t, RegistryCalls&&>);

}  // namespace
}  // namespace ZARoz
