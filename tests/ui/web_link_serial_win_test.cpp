// Opening the dialog's web page: never by the elevated installer itself (the program the user's
// own settings name for the address would run with its rights), but by the desktop's shell, else
// through the clipboard and a message. The calls are the test's; under Wine every process is
// elevated and the desktop shell cannot be asked, so the system's own answer is the clipboard.
#include "ui/web_link_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/control_text_win.h"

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
  ASSERT_TRUE(calls.IsElevated()) << "every process under Wine is elevated";
  const WebLinkOutcome outcome = OpenWebLink(nullptr, kAddress, calls);
  EXPECT_FALSE(calls.opened);
  if (outcome == WebLinkOutcome::kOpenedByDesktopShell) GTEST_SKIP() << "the desktop shell took the address";
  EXPECT_EQ(outcome, WebLinkOutcome::kCopied);
  EXPECT_EQ(std::u16string(testing::ClipboardText().view()), std::u16string(kAddress));
  EXPECT_EQ(calls.told, std::u16string(kWebLinkCopiedText) + std::u16string(kAddress));
}

}  // namespace
}  // namespace kesto
