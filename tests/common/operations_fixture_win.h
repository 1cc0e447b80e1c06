#pragma once

// A fixture for installation operations: the run state as a fresh process has it, a scratch
// directory, the console captured, the user's answers given by the test, and the Session Manager
// key of the pending-rename list replaced by a sandbox key.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/installer_state_fixture.h"
#include "common/pending_renames_win.h"
#include "common/safe_modify_fake_win.h"
#include "common/sandbox_win.h"
#include "common/test_text.h"
#include "installer/error_policy.h"
#include "support/out_stream.h"

namespace kesto::testing {

// Answers every message box with `answer` and records what was shown.
struct ScriptedPrompts {
  int answer = 0;
  std::vector<std::pair<std::uint32_t, std::u16string>> shown;
};

class OperationsTest : public InstallerStateTest {
 protected:
  void SetUp() override {
    InstallerStateTest::SetUp();
    const std::u16string subkey = sandbox.Subkey();
    calls.registry.Redirect(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", sandbox.Root(),
                            std::wstring(subkey.begin(), subkey.end()));
  }

  static std::u16string U16(const std::wstring& text) { return testing::U16(text); }
  std::u16string Path(const std::wstring& name) const { return U16(dir.Join(name)); }
  std::u16string Output() const { return std::u16string(out.Text().view()); }
  std::u16string Journal() { return std::u16string(State().m_uninstallParams.view()); }

  // The pending-rename list of the sandbox, entry by entry.
  void SetPendingRenames(const std::vector<std::wstring>& entries) {
    const RawPendingRenames value = PendingRenamesOf(entries);
    sandbox.SetRaw(L"PendingFileRenameOperations", value.type, value.data.data(),
                   static_cast<DWORD>(value.data.size()));
  }
  std::vector<std::wstring> PendingRenames() const {
    RawPendingRenames value;
    value.present = sandbox.GetRaw(L"PendingFileRenameOperations", value.type, value.data);
    return PendingEntriesOf(value);
  }

  ScratchDir dir;
  RegistrySandbox sandbox;
  // One fake for every call of the operations; they share it with the test, which reads it.
  std::shared_ptr<FakeSystemCalls> sharedCalls = MakeFakeCalls();
  FakeSystemCalls& calls = *sharedCalls;
  ScriptedPrompts prompts;
  MessagePrompt prompt = [this](std::uint32_t flags, std::u16string_view text) {
    prompts.shown.emplace_back(flags, std::u16string(text));
    return prompts.answer;
  };
  StringOutStream out;
  StdOutRedirect redirect{out};
};

}  // namespace kesto::testing
