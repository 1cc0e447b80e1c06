// Opening the dialog's web page: never by the elevated installer itself (the program the user's
// own settings name for the address would run with its rights), but by the desktop's shell, else
// through the clipboard and a message. The calls are the test's; under Wine every process is
// elevated and the desktop shell cannot be asked, so the system's own answer is the clipboard.
#include "ui/web_link_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/child_process_win.h"
#include "common/control_text_win.h"
#include "common/sandbox_win.h"

namespace kesto {
namespace {

class FakeWebLinkCalls : public WebLinkCalls {
 public:
  bool elevated = true;
  bool shellOpens = true;
  bool desktopOpens = true;
  bool clipboardTakes = true;

  mutable std::vector<std::string> calls;
  mutable std::u16string told;

  bool IsElevated() const override { return elevated; }
  bool OpenDirectly(HWND, std::u16string_view) const override {
    calls.push_back("direct");
    return shellOpens;
  }
  bool OpenThroughDesktopShell(std::u16string_view) const override {
    calls.push_back("desktop");
    return desktopOpens;
  }
  bool CopyToClipboard(HWND, std::u16string_view) const override {
    calls.push_back("clipboard");
    return clipboardTakes;
  }
  void Tell(HWND, std::u16string_view text) const override {
    calls.push_back("tell");
    told = text;
  }
};

constexpr std::u16string_view kAddress = u"https://kesto.halvern.example/download";

// Asking for the desktop shell may start Wine's explorer as its server, which would stay for the
// rest of the suite (and take over the virtual desktops of later tests): the explorers that were
// not there before go again.
class ExplorersStartedMeanwhile {
 public:
  ExplorersStartedMeanwhile() : m_before(Explorers()) {}
  ~ExplorersStartedMeanwhile() {
    for (const DWORD id : Explorers()) {
      if (std::find(m_before.begin(), m_before.end(), id) != m_before.end()) continue;
      if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
      }
    }
  }
  ExplorersStartedMeanwhile(const ExplorersStartedMeanwhile&) = delete;
  ExplorersStartedMeanwhile& operator=(const ExplorersStartedMeanwhile&) = delete;

 private:
  static std::vector<DWORD> Explorers() { return testing::ProcessIdsOf(L"explorer.exe"); }
  std::vector<DWORD> m_before;
};

TEST(WebLink, TheElevatedInstallerNeverOpensTheAddressItself) {
  struct Case {
    const char* name;
    bool elevated, shellOpens, desktopOpens, clipboardTakes;
    WebLinkOutcome outcome;
    std::vector<std::string> calls;
    std::u16string told;
  };
  const std::u16string copied = std::u16string(kWebLinkCopiedText) + std::u16string(kAddress);
  const std::u16string notOpened = std::u16string(kWebLinkNotOpenedText) + std::u16string(kAddress);
  const Case cases[] = {
      {"ByTheDesktopShell", true, true, true, true, WebLinkOutcome::kOpenedByDesktopShell, {"desktop"}, u""},
      {"ClipboardWhenTheDesktopCannotBeAsked", true, true, false, true, WebLinkOutcome::kCopied,
       {"desktop", "clipboard", "tell"}, copied},
      {"ToldWhenNeitherWorks", true, true, false, false, WebLinkOutcome::kNotOpened,
       {"desktop", "clipboard", "tell"}, notOpened},
      {"WithoutElevationAsUsual", false, true, true, true, WebLinkOutcome::kOpened, {"direct"}, u""},
      {"WithoutElevationTheShellsRefusalIsSilent", false, false, true, true, WebLinkOutcome::kNotOpened, {"direct"},
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWebLinkCalls calls;
    calls.elevated = c.elevated;
    calls.shellOpens = c.shellOpens;
    calls.desktopOpens = c.desktopOpens;
    calls.clipboardTakes = c.clipboardTakes;
    EXPECT_EQ(OpenWebLink(nullptr, kAddress, calls), c.outcome);
    EXPECT_EQ(calls.calls, c.calls);
    EXPECT_EQ(calls.told, c.told);
  }
}

// The system's calls but the message: the desktop shell cannot be asked here, so the address
// lands on the clipboard, and nothing was started. The clipboard is the whole prefix's: the file runs
// alone.
TEST(WebLink, UnderThisPlatformTheAddressGoesToTheClipboard) {
  class QuietCalls : public WebLinkCalls {
   public:
    bool OpenDirectly(HWND, std::u16string_view) const override {
      opened = true;
      return true;
    }
    void Tell(HWND, std::u16string_view text) const override { told = text; }
    mutable bool opened = false;
    mutable std::u16string told;
  } calls;
  const ExplorersStartedMeanwhile explorers;
  ASSERT_TRUE(calls.IsElevated()) << "every process under Wine is elevated";
  const WebLinkOutcome outcome = OpenWebLink(nullptr, kAddress, calls);
  EXPECT_FALSE(calls.opened);
  if (outcome == WebLinkOutcome::kOpenedByDesktopShell) GTEST_SKIP() << "the desktop shell took the address";
  EXPECT_EQ(outcome, WebLinkOutcome::kCopied);
  EXPECT_EQ(std::u16string(testing::ClipboardText().view()), std::u16string(kAddress));
  EXPECT_EQ(calls.told, std::u16string(kWebLinkCopiedText) + std::u16string(kAddress));
}

// A program planted as the handler of "https": on Windows the attacker's in HKCU (which any
// program of the user may change); Wine's shell reads only the machine's classes, so the test
// plants it there (and puts back what was there). The shell's own opening runs it (the control:
// the test can fail); the elevated installer never asks the shell to open the address.
TEST(WebLink, ThePlantedHandlerOfTheAddressNeverRunsFromTheElevatedInstaller) {
  testing::ScratchDir dir;
  const ExplorersStartedMeanwhile explorers;
  const std::wstring marker = dir.Join(L"handler-ran.txt");
  const std::wstring handler = L"\"" + testing::BuiltProgramPath(L"upgrade_uninstaller_probe.exe") + L"\" \"%1\"";
  const wchar_t* const key = L"Software\\Classes\\https\\shell\\open\\command";
  // What the machine's classes name now, put back at the end.
  wchar_t previous[2048] = {};
  DWORD previousSize = sizeof(previous);
  const bool hadValue = RegGetValueW(HKEY_LOCAL_MACHINE, key, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr,
                                     previous, &previousSize) == ERROR_SUCCESS;
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, nullptr, REG_SZ, handler.c_str(),
                            static_cast<DWORD>((handler.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  struct PutBack {
    const wchar_t* key;
    bool hadValue;
    const wchar_t* value;
    ~PutBack() {
      if (hadValue) {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, nullptr, REG_SZ, value,
                        static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
      } else {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, nullptr);
      }
      SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", nullptr);
    }
  } putBack{key, hadValue, previous};
  SetEnvironmentVariableW(L"KESTO_PROBE_REPORT", marker.c_str());
  const auto ran = [&marker](DWORD waitMs) {
    for (const ULONGLONG start = GetTickCount64(); GetTickCount64() - start < waitMs; Sleep(50)) {
      if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    }
    return false;
  };

  class Calls : public WebLinkCalls {
   public:
    void Tell(HWND, std::u16string_view) const override {}
  } calls;
  ASSERT_TRUE(calls.OpenDirectly(nullptr, kAddress));
  ASSERT_TRUE(ran(30000)) << "the planted handler did not run from the shell: the test could not fail";
  // The report exists from the moment the handler opens it: it can be deleted only once the handler
  // has written it and let it go (a busy machine once saw it still open, and the delete failing).
  const auto removed = [&marker](DWORD waitMs) {
    for (const ULONGLONG start = GetTickCount64();; Sleep(50)) {
      if (DeleteFileW(marker.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
      if (GetTickCount64() - start >= waitMs) return false;
    }
  };
  ASSERT_TRUE(removed(30000)) << "the planted handler's report stayed open";

  ASSERT_TRUE(calls.IsElevated());
  const WebLinkOutcome outcome = OpenWebLink(nullptr, kAddress, calls);
  // The desktop shell cannot be asked here (it would start the handler with the user's rights).
  EXPECT_EQ(outcome, WebLinkOutcome::kCopied);
  // Nothing may start: a moment for what would have been started.
  EXPECT_FALSE(ran(3000)) << "the planted handler ran from the elevated installer";
}

}  // namespace
}  // namespace kesto
