// A library planted beside the installer under the name of a system library is never loaded: the
// installer runs its help, an extraction, an installation and its dialog with a planted copy of
// each library beside it, and no copy is loaded (its DllMain leaves a marker file), with the same
// exit code as without it. Wine takes a library from the program's folder first, as Windows does
// for a library that is not a KnownDLL, only with WINEDLLOVERRIDES="name=n,b"; the test sets that
// for the installer it starts. Two control runs keep the test honest: a program that loads the
// library by name must take the planted copy (so the planting works), and a program that does
// nothing must not (or Wine itself loads it before any program code runs, which the test reports
// instead of counting against the installer). Serial: the installations use the prefix's
// Uninstall key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/dialog_driver_win.h"
#include "common/sandbox_win.h"
#include "e2e/installation_state.h"

namespace kesto {
namespace {

using e2e::kUninstallKey;
using e2e::RemoveTree;
using testing::BuiltProgramPath;
using testing::ChildResult;
using testing::QuoteArgument;
using testing::RunChild;
using testing::ScratchDir;
using testing::WaitForProcessDialog;

const wchar_t* const kLibraries[] = {L"version",  L"uxtheme", L"bcrypt",  L"cryptbase", L"dbghelp",
                                     L"msftedit", L"userenv", L"propsys", L"dwmapi",    L"comctl32",
                                     L"ktmw32",   L"rstrtmgr", L"netapi32"};

// Makes Wine prefer the library beside the program, for the programs of the test, while it lives:
// the per-program library settings of this prefix's Wine configuration (the same as
// WINEDLLOVERRIDES="name=n,b" in the environment Wine starts with).
class PreferLibraryBesideProgram {
 public:
  PreferLibraryBesideProgram(const std::wstring& library, std::vector<std::wstring> programs)
      : m_programs(std::move(programs)) {
    for (const std::wstring& program : m_programs) {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, OverridesKey(program).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot write Wine's library settings";
        continue;
      }
      static constexpr wchar_t kNativeFirst[] = L"native,builtin";
      RegSetValueExW(key, library.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kNativeFirst), sizeof(kNativeFirst));
      RegCloseKey(key);
    }
  }
  ~PreferLibraryBesideProgram() {
    for (const std::wstring& program : m_programs) {
      RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + program).c_str());
    }
  }

 private:
  static std::wstring OverridesKey(const std::wstring& program) {
    return L"Software\\Wine\\AppDefaults\\" + program + L"\\DllOverrides";
  }
  std::vector<std::wstring> m_programs;
};

struct Scenario {
  const char* name;
  std::wstring arguments;  // %D: a directory of the scratch folder
  bool answersDialog;
};

// Runs the program with the scenario's arguments; the dialog, when asked for, is cancelled.
ChildResult RunScenario(const std::wstring& program, const Scenario& scenario, const std::wstring& directory) {
  std::wstring arguments = scenario.arguments;
  const std::size_t at = arguments.find(L"%D");
  if (at != std::wstring::npos) arguments.replace(at, 2, QuoteArgument(directory));
  if (!scenario.answersDialog) return RunChild(QuoteArgument(program) + arguments, 120000);
  return RunChild(
      QuoteArgument(program) + arguments,
      [](DWORD processId) {
        std::vector<std::string> ignored;  // the run's exit code says whether the dialog came
        testing::AnswerDialogs(processId, {IDCANCEL}, ignored);
      },
      120000);
}

using testing::Exists;

class PlantedLibrary : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void TearDown() override {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    RemoveTree(L"C:\\KestoPlanted");
  }
};

TEST_P(PlantedLibrary, IsNeverLoadedByTheInstaller) {
  const std::wstring library = GetParam();
  const std::wstring fileName = library + L".dll";
  ScratchDir folder;
  const std::wstring installer = folder.Join(L"KestoInstaller.exe");
  const std::wstring probe = folder.Join(L"dll_probe.exe");
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"KestoInstaller.exe").c_str(), installer.c_str(), TRUE));
  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"dll_probe.exe").c_str(), probe.c_str(), TRUE));
  const std::wstring marker = folder.Join(fileName + L".loaded");

  const std::vector<Scenario> scenarios = {
      {"help", L" -?", false},
      {"extraction", L" -extract=y -installDir=%D -acceptEULA", false},
      {"installation", L" -installDir=C:\\KestoPlanted\\Kesto -acceptEULA -force", false},
      {"dialog", L"", true},
  };
  // The exit codes without the planted library.
  std::vector<DWORD> expected;
  for (const Scenario& scenario : scenarios) {
    const auto run = RunScenario(installer, scenario, folder.Join(L"plain-" + std::wstring(scenario.name, scenario.name + std::strlen(scenario.name))));
    ASSERT_TRUE(run.started) << scenario.name << ": the installer did not start, error " << run.startError;
    ASSERT_FALSE(run.timedOut) << scenario.name << "\n" << run.output;
    expected.push_back(run.exitCode);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    RemoveTree(L"C:\\KestoPlanted");
  }

  ASSERT_TRUE(CopyFileW(BuiltProgramPath(L"planted_marker.dll").c_str(), folder.Join(fileName).c_str(), TRUE));
  const PreferLibraryBesideProgram prefer(library, {L"KestoInstaller.exe", L"dll_probe.exe"});

  // The planting works: a load by name takes the copy.
  const auto loader = RunChild(QuoteArgument(probe) + L" " + fileName, 60000);
  ASSERT_TRUE(loader.started) << "the probe did not start, error " << loader.startError;
  ASSERT_TRUE(Exists(marker)) << "a load of " << std::string(library.begin(), library.end())
                              << " by name did not take the planted copy";
  ASSERT_TRUE(DeleteFileW(marker.c_str()));

  const auto control = RunChild(QuoteArgument(probe), 60000);
  ASSERT_TRUE(control.started) << "the probe did not start, error " << control.startError;
  if (Exists(marker)) {
    GTEST_SKIP() << "Wine loads " << std::string(library.begin(), library.end())
                 << " by name before a program's first instruction; not counted against the installer";
  }

  for (std::size_t i = 0; i < scenarios.size(); ++i) {
    const Scenario& scenario = scenarios[i];
    const auto run = RunScenario(installer, scenario, folder.Join(L"planted-" + std::wstring(scenario.name, scenario.name + std::strlen(scenario.name))));
    ASSERT_TRUE(run.started) << scenario.name << ": the installer did not start with the planted library beside it, error "
                             << run.startError;
    EXPECT_FALSE(run.timedOut) << scenario.name;
    EXPECT_FALSE(Exists(marker)) << "the " << scenario.name << " run loaded the planted "
                                 << std::string(library.begin(), library.end()) << ".dll";
    EXPECT_EQ(run.exitCode, expected[i]) << scenario.name << "\n" << run.output;
    DeleteFileW(marker.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    RemoveTree(L"C:\\KestoPlanted");
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, PlantedLibrary, ::testing::ValuesIn(kLibraries),
                         [](const auto& info) { return std::string(info.param, info.param + std::wcslen(info.param)); });

}  // namespace
}  // namespace kesto
