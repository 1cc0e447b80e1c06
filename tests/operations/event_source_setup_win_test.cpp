// The event-source setup with a system directory of the test's own and a registration command
// that answers what each case needs: what is run, moved aside, scheduled for deletion, extracted
// and printed, and how a failure reaches the error policy.
#include "operations/event_source_setup_win.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/file_tree_win.h"
#include "common/operations_fixture_win.h"
#include "installer/exit_codes.h"
#include "installer/install_error.h"
#include "installer/run_exit.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// One answer of the registration command: its exit code, or a start failure.
struct CommandAnswer {
  // The defaults describe a command that started and returned 0, which is success.
  bool started = true;
  std::uint32_t exitCode = 0;
};

// Replaces the calls that would touch the real system. MoveAside is the exception: unless an error
// is set, it does the real move inside the test's directory.
class TestSetupCalls : public EventSourceSetupCalls {
 public:
  ncstring SystemDirectory(DWORD* error) const override {
    // A nonzero error simulates the failed query: the error is handed out together with an empty
    // path.
    if (systemDirectoryError != 0) {
      *error = systemDirectoryError;
      return {};
    }
    return ncstring(std::u16string_view(systemDirectory));
  }
  bool RunAndWait(std::u16string_view commandLine, std::uint32_t& exitCode, NcErr& error) const override {
    commands.emplace_back(commandLine);
    // Answers are used up in order. Once none are left, each further command succeeds with exit
    // code 0.
    const CommandAnswer answer = answers.empty() ? CommandAnswer{} : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (!answer.started) {
      // The table's RegistrationCannotStart case builds its expected output from this same code
      // and text, so the two must change together.
      error.Set(kErrorKindWindows, ERROR_BAD_EXE_FORMAT, u"SpawnChildAndWait, line 103: CreateProcessW");
      return false;
    }
    exitCode = answer.exitCode;
    return true;
  }
  bool MoveAside(std::u16string_view path, std::u16string_view suffix, ncstring& newPath,
                 DWORD& error) const override {
    if (moveError != 0) {
      error = moveError;
      return false;
    }
    // Uses the real renaming, so the choice of the backup's name is tested along with the files it
    // leaves.
    return EventSourceSetupCalls::MoveAside(path, suffix, newPath, error);
  }
  // Only noted down: the backup stays on disk for the tests to inspect, and no deletion is left
  // pending on the machine.
  void DeleteAtRestart(std::u16string_view path) const override { scheduled.emplace_back(path); }
  // A 32-bit process on 64-bit Windows, when the test says so: redirection is counted, not changed.
  bool IsUnderWow64() const override { return underWow64; }
  BOOL DisableWow64Redirection(void** oldValue) const override {
    *oldValue = nullptr;
    // Counts up here and down in the revert, so 1 means switched off once and 0 means each switch
    // was undone.
    ++redirectionOff;
    return TRUE;
  }
  BOOL RevertWow64Redirection(void*) const override {
    --redirectionOff;
    return TRUE;
  }

  std::u16string systemDirectory;
  DWORD systemDirectoryError = 0;
  DWORD moveError = 0;
  mutable std::deque<CommandAnswer> answers;
  mutable std::vector<std::u16string> commands;
  mutable std::vector<std::u16string> scheduled;
  bool underWow64 = false;
  mutable int redirectionOff = 0;  // how many guards have it off
};

// The first group of fields sets the scene, the second says what must follow from it. The rows are
// filled by position, so a field added or moved here shifts the values of each row.
struct SetupCase {
  const char* name;
  bool programThere;                 // an old HvEventSource.exe in the system directory
  std::vector<CommandAnswer> answers;  // of the registration commands, in order
  // Zero lets the move go ahead; another value makes it fail with that error.
  DWORD moveError = 0;
  bool extractionFails = false;
  bool force = false;
  // Expected:
  int commands;
  bool extracted;
  bool movedAside;
  std::u16string output;  // "%D" stands for the system directory
  // Otherwise the exit code carried by the SilentExit that ended the constructor.
  std::uint32_t silentExit;  // 0: the setup returned
};

// Printed after an old program has been moved away and before the extraction. It is therefore
// missing both when the existing program registers at once and when the move fails.
const std::u16string kInstalling = u"Installing Halvern event source for Windows Event Log messages.\n";
const std::u16string kAbort = u"Note: Use the -force parameter to continue despite failure\nAborting...\n\n";

// The output of a failure that ends the run. With force the same failure reads "Warning:" instead,
// and the closing note is left out.
std::u16string Failure(std::u16string_view detail) {
  return u"ERROR: Error registering event source.\n" + std::u16string(detail) + u"\n" + kAbort;
}

// PresentButFailing shows the full path: the old program returns 1, is moved aside, the new one is
// extracted, and the second command returns 0. That makes two commands, one extraction and no exit
// code. OldProgramCannotBeMoved stops after the first command, because extracting would overwrite
// a file that could not be saved.
std::vector<SetupCase> SetupCases() {
  return {
      {"AlreadyRegistered", true, {{true, 0}}, 0, false, false, 1, false, false, u"", 0},
      {"PresentButFailing", true, {{true, 1}, {true, 0}}, 0, false, false, 2, true, true, kInstalling, 0},
      {"PresentButNotStartable", true, {{false, 0}, {true, 0}}, 0, false, false, 2, true, true, kInstalling, 0},
      {"Missing", false, {{true, 0}}, 0, false, false, 1, true, false, kInstalling, 0},
      {"RegistrationReturns5", false, {{true, 5}}, 0, false, false, 1, true, false,
       kInstalling + Failure(u"Error code 0x00000005 received."), exit_code::kEventSourceNotRegistered},
      {"RegistrationFailurePassedOverByForce", false, {{true, 5}}, 0, false, true, 1, true, false,
       kInstalling + u"Warning: Error registering event source.\nError code 0x00000005 received.\n", 0},
      {"RegistrationCannotStart", false, {{false, 0}}, 0, false, false, 1, true, false,
       kInstalling + Failure(WinApiError(ERROR_BAD_EXE_FORMAT, u"SpawnChildAndWait, line 103: CreateProcessW")
                                 .Description()),
       exit_code::kEventSourceNotRegistered},
      {"OldProgramCannotBeMoved", true, {{true, 1}}, ERROR_ACCESS_DENIED, false, false, 1, false, false,
       Failure(u"Could not move existing event source file from System32: " +
               std::u16string(WinApiError(ERROR_ACCESS_DENIED, u"MoveFileW()").Description())),
       exit_code::kEventSourceNotRegistered},
      {"ExtractionFails", false, {}, 0, true, false, 0, false, false,
       kInstalling + Failure(u"Extracting \"HvEventSource.exe\" failed: The payload is damaged."),
       exit_code::kEventSourceNotRegistered},
  };
}

class EventSourceSetup : public testing::OperationsTest, public ::testing::WithParamInterface<SetupCase> {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    // Old program, backup and extracted program all land in the test's own directory, where
    // FileTree can list them.
    setupCalls.systemDirectory = dir.Path16();
  }
  TestSetupCalls setupCalls;
};

void WriteContent(const std::wstring& path, const std::string& content) {
  // CREATE_ALWAYS replaces an existing file, so "new" written over "old" leaves no remainder.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // ASSERT_NE leaves only this helper; the calling test carries on with the failure recorded.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

// The whole setup happens in the constructor, so each case builds one object and then compares the
// output, commands, extractions and files it left.
TEST_P(EventSourceSetup, PlacesAndRegistersTheProgram) {
  const SetupCase& c = GetParam();
  State().m_force = c.force;
  if (c.programThere) WriteContent(dir.Join(L"HvEventSource.exe"), "old");
  setupCalls.answers.assign(c.answers.begin(), c.answers.end());
  setupCalls.moveError = c.moveError;
  std::vector<std::u16string> extractions;
  const EventSourceExtraction extract = [&](std::u16string_view directory) {
    // Noted before the possible throw, so a failing extraction still counts as one attempt.
    extractions.emplace_back(directory);
    if (c.extractionFails) throw InstallError(ncstring(u"The payload is damaged."), 109);
    WriteContent(dir.Join(L"HvEventSource.exe"), "new");
  };

  std::uint32_t silentExit = 0;
  try {
    const SetupHvEventSource setup(extract, prompt, setupCalls);
    EXPECT_EQ(setup.ProgramPath(), dir.Join16(L"HvEventSource.exe"));
  } catch (const SilentExit& exit) {
    // An aborted setup leaves by this exception. If the constructor returns, the value stays 0,
    // which is what the table means by "returned".
    silentExit = exit.exitCode;
  }

  EXPECT_EQ(silentExit, c.silentExit);
  EXPECT_EQ(Output(), c.output);
  // Repeats the one expected command line c.commands times. The path is quoted, and the second
  // attempt runs the same path as the first.
  EXPECT_EQ(setupCalls.commands,
            std::vector<std::u16string>(c.commands, u"\"" + dir.Join16(L"HvEventSource.exe") + u"\" register"));
  // One extraction when it succeeded or failed, otherwise none; it is always given the system
  // directory.
  EXPECT_EQ(extractions, std::vector<std::u16string>(c.extracted || c.extractionFails ? 1 : 0, dir.Path16()));

  // Built in the order of the steps: the old file, then its backup, then "new" in place of the old
  // content. A failed move thus leaves just "old" under the original name.
  std::map<std::wstring, std::string> expected;
  if (c.programThere) expected[L"HvEventSource.exe"] = "old";
  if (c.movedAside) {
    expected[L"HvEventSource.exe.bak"] = "old";
    EXPECT_EQ(setupCalls.scheduled, std::vector<std::u16string>{dir.Join16(L"HvEventSource.exe.bak")});
  } else {
    EXPECT_TRUE(setupCalls.scheduled.empty());
  }
  if (c.extracted) expected[L"HvEventSource.exe"] = "new";
  EXPECT_EQ(testing::FileTree(dir.Path()), expected);
  // Holds because the only row with force is also one whose failure is passed over and counted as
  // a warning.
  EXPECT_EQ(State().m_warnings != 0, c.force);
}

INSTANTIATE_TEST_SUITE_P(Table, EventSourceSetup, ::testing::ValuesIn(SetupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Passed over, an unknown system directory leaves nothing to register: no bare program name is run
// (the search path would decide which program that is).
TEST_F(EventSourceSetup, UnknownSystemDirectoryGoesToThePolicyAndRunsNothing) {
  // Force makes the policy print a warning and let the constructor return, so the test can see
  // what happens afterwards.
  State().m_force = true;
  setupCalls.systemDirectoryError = ERROR_INVALID_FUNCTION;
  bool extracted = false;
  const SetupHvEventSource setup([&](std::u16string_view) { extracted = true; }, prompt, setupCalls);
  EXPECT_FALSE(extracted);
  EXPECT_EQ(Output(), u"Warning: Error registering event source.\nCould not retrieve system directory: " +
                          std::u16string(WinApiError(ERROR_INVALID_FUNCTION, u"GetSystemDirectory()").Description()) +
                          u"\n");
  EXPECT_TRUE(setupCalls.commands.empty());
}

TEST_F(EventSourceSetup, UnderWow64EveryStepSeesTheNativeSystemDirectory) {
  setupCalls.underWow64 = true;
  WriteContent(dir.Join(L"HvEventSource.exe"), "old");
  // The first answer fails the old program and the second accepts the new one, which takes the
  // setup through both commands, the move and the extraction.
  setupCalls.answers = {{true, 1}, {true, 0}};
  std::vector<int> offDuring;
  const SetupHvEventSource setup(
      [&](std::u16string_view) {
        // Redirection has to be off at this moment; otherwise a 32-bit process would have its
        // System32 access led to SysWOW64.
        offDuring.push_back(setupCalls.redirectionOff);
        WriteContent(dir.Join(L"HvEventSource.exe"), "new");
      },
      prompt, setupCalls);
  // One extraction, made with redirection switched off exactly once.
  EXPECT_EQ(offDuring, std::vector<int>{1});
  EXPECT_EQ(setupCalls.redirectionOff, 0);  // switched back
  EXPECT_EQ(setupCalls.commands.size(), 2u);
}

TEST_F(EventSourceSetup, AnEarlierBackupKeepsItsName) {
  WriteContent(dir.Join(L"HvEventSource.exe"), "old");
  WriteContent(dir.Join(L"HvEventSource.exe.bak"), "older");
  setupCalls.answers = {{true, 1}, {true, 0}};
  const SetupHvEventSource setup([&](std::u16string_view) { WriteContent(dir.Join(L"HvEventSource.exe"), "new"); },
                                 prompt, setupCalls);
  ASSERT_EQ(setupCalls.scheduled.size(), 1u);
  const std::u16string moved = setupCalls.scheduled[0];
  // The new name keeps the program's name in front and ".bak" at the end, with something between
  // them to make it different.
  EXPECT_TRUE(moved.starts_with(dir.Join16(L"HvEventSource.exe.")) && moved.ends_with(u".bak")) << "moved";
  // Needed besides the check above, because the plain ".bak" name also passes it: the two patterns
  // can share the dot.
  EXPECT_NE(moved, dir.Join16(L"HvEventSource.exe.bak"));
  const auto tree = testing::FileTree(dir.Path());
  // The older backup, the old program under its new name, and the extracted program.
  EXPECT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree.at(L"HvEventSource.exe.bak"), "older");
  EXPECT_EQ(tree.at(L"HvEventSource.exe"), "new");
}

}  // namespace
}  // namespace kesto
