// The Restart Manager's answer about a file: through a fake, since Wine's Restart Manager reports
// no process even for a file another process holds open (the lists of 1 and 12 processes, the
// growth of the list, the failures of each call cannot be had from it); and once through the real
// library, which Wine has.
#include "upgrade/restart_manager_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/restart_manager_fake_win.h"
#include "common/text_printers.h"

namespace kesto {
namespace {

using testing::FakeRestartManager;

const ncstring kPath = u"C:\\Program Files\\Halvern Kesto-9.67\\KestoCore.dll";

std::u16string NameOf(const RM_PROCESS_INFO& process) {
  return std::u16string(reinterpret_cast<const char16_t*>(process.strAppName));
}

// A list and a record that hold something before the call, to see that the call replaces both.
struct Outputs {
  Outputs() {
    processes.resize(3);
    processes[0].Process.dwProcessId = 77;
    error.Set(kErrorKindWindows, 5, u"earlier");
  }
  datavect<RM_PROCESS_INFO> processes;
  NcErr error;
};

TEST(RestartManagerQuery, ReportsEveryProcessUsingTheFile) {
  for (const std::size_t count : {0u, 1u, 12u}) {
    SCOPED_TRACE(count);
    FakeRestartManager rm;
    rm.processes = FakeRestartManager::Numbered(count);
    Outputs out;
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(TryGetRestartManagerProcessInfoForFile(kPath, out.processes, out.error, rm));
    EXPECT_EQ(GetLastError(), 0u);  // the session's end does not change it
    EXPECT_EQ(out.error.code, 0u);
    EXPECT_EQ(std::u16string_view(out.error.location), u"TryGetRestartManagerProcessInfoForFile");
    ASSERT_EQ(out.processes.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(out.processes[i].Process.dwProcessId, rm.processes[i].processId);
      EXPECT_EQ(NameOf(out.processes[i]), rm.processes[i].applicationName);
    }
    EXPECT_EQ(rm.registeredFiles, std::vector<std::u16string>{std::u16string(kPath.view())});
    EXPECT_EQ(rm.listCapacities, std::vector<UINT>{20});
    EXPECT_EQ(rm.endedSessions, std::vector<DWORD>{FakeRestartManager::kSession});
  }
}

struct GrowthCase {
  const char* name;
  std::size_t processes;
  std::vector<FakeRestartManager::GetListAnswer> script;  // before the honest answers
  std::vector<UINT> capacities;
};

class RestartManagerGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(RestartManagerGrowth, ListGrowsToTwiceWhatIsNeeded) {
  const GrowthCase& c = GetParam();
  FakeRestartManager rm;
  rm.processes = FakeRestartManager::Numbered(c.processes);
  rm.script.assign(c.script.begin(), c.script.end());
  Outputs out;
  EXPECT_TRUE(TryGetRestartManagerProcessInfoForFile(kPath, out.processes, out.error, rm));
  EXPECT_EQ(rm.listCapacities, c.capacities);
  ASSERT_EQ(out.processes.size(), c.processes);
  EXPECT_EQ(out.processes[c.processes - 1].Process.dwProcessId, rm.processes.back().processId);
  EXPECT_EQ(rm.endedSessions.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Growth, RestartManagerGrowth,
    ::testing::ValuesIn(std::vector<GrowthCase>{
        {"TwentyFit", 20, {}, {20}},
        {"TwentyOneNeedMore", 21, {}, {20, 42}},
        {"ThirtyNeedMore", 30, {}, {20, 60}},
        // More processes started between the calls: the list grows as often as needed.
        {"GrowsTwice", 12, {{ERROR_MORE_DATA, 25}, {ERROR_MORE_DATA, 70}}, {20, 50, 140}},
    }),
    [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  bool available;
  DWORD startResult;
  DWORD registerResult;
  std::vector<FakeRestartManager::GetListAnswer> script;
  DWORD code;
  const char16_t* location;
  bool sessionEnded;
  std::vector<UINT> capacities;
};

class RestartManagerFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RestartManagerFailure, RecordsTheErrorAndWhereItHappened) {
  const FailureCase& c = GetParam();
  FakeRestartManager rm;
  rm.available = c.available;
  rm.startResult = c.startResult;
  rm.registerResult = c.registerResult;
  rm.processes = FakeRestartManager::Numbered(3);
  rm.script.assign(c.script.begin(), c.script.end());
  Outputs out;
  SetLastError(0);
  EXPECT_FALSE(TryGetRestartManagerProcessInfoForFile(kPath, out.processes, out.error, rm));
  EXPECT_TRUE(out.processes.empty());
  EXPECT_EQ(out.error.kind, kErrorKindWindows);
  EXPECT_EQ(out.error.code, c.code);
  ASSERT_NE(out.error.location, nullptr);
  EXPECT_EQ(std::u16string_view(out.error.location), std::u16string_view(c.location));
  EXPECT_EQ(GetLastError(), c.code);
  EXPECT_EQ(rm.starts, c.available ? 1 : 0);
  EXPECT_EQ(rm.endedSessions.size(), c.sessionEnded ? 1u : 0u);
  EXPECT_EQ(rm.listCapacities, c.capacities);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RestartManagerFailure,
    ::testing::ValuesIn(std::vector<FailureCase>{
        {"LibraryMissing", false, 0, 0, {}, ERROR_CALL_NOT_IMPLEMENTED, u"TryGetRestartManagerProcessInfoForFile",
         false, {}},
        {"StartSession", true, ERROR_ACCESS_DENIED, 0, {}, ERROR_ACCESS_DENIED,
         u"TryGetRestartManagerProcessInfoForFile, line 23: RmStartSession", false, {}},
        {"RegisterResources", true, 0, ERROR_BAD_ARGUMENTS, {}, ERROR_BAD_ARGUMENTS,
         u"TryGetRestartManagerProcessInfoForFile, line 35: RmRegisterResources", true, {}},
        {"GetList", true, 0, 0, {{ERROR_ACCESS_DENIED, 0}}, ERROR_ACCESS_DENIED,
         u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList", true, {20}},
        {"GetListAfterGrowing", true, 0, 0, {{ERROR_MORE_DATA, 30}, {ERROR_SEM_TIMEOUT, 0}}, ERROR_SEM_TIMEOUT,
         u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList", true, {20, 60}},
        // More data, but no more than the list already holds: asking again would not end.
        {"MoreDataNeedingNoMore", true, 0, 0, {{ERROR_MORE_DATA, 20}}, ERROR_MORE_DATA,
         u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList", true, {20}},
        {"MoreDataNeedingNothing", true, 0, 0, {{ERROR_MORE_DATA, 0}}, ERROR_MORE_DATA,
         u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList", true, {20}},
        // More than 2^31 entries needed: 0xFFFFFFFF entries (of 668 bytes) are not allocated.
        {"NeedsMoreThanMemoryHolds", true, 0, 0, {{ERROR_MORE_DATA, 0x80000000u}}, ERROR_NOT_ENOUGH_MEMORY,
         u"TryGetRestartManagerProcessInfoForFile, line 50: RmGetList", true, {20}},
    }),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Wine has "RstrtMgr.dll" and answers every call with success, without any process.
TEST(RestartManagerQuery, TheSystemLibraryAnswers) {
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  datavect<RM_PROCESS_INFO> processes;
  NcErr error;
  ASSERT_TRUE(RestartManagerCalls::System().Available());
  EXPECT_TRUE(TryGetRestartManagerProcessInfoForFile(ncstring(reinterpret_cast<const char16_t*>(module)), processes,
                                                     error))
      << error.code << " " << ToUtf8ForTest(error.location ? error.location : u"");
  EXPECT_EQ(error.code, 0u);
}

}  // namespace
}  // namespace kesto
