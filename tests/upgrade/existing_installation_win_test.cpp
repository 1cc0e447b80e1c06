// The uninstall key's values as the discovery reads them, from a sandbox key standing in for
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\HalvernKesto-9.67.
#include "upgrade/existing_installation_win.h"

#include <gtest/gtest.h>

#include <string>

#include "common/safe_modify_fake_win.h"
#include "common/sandbox_win.h"

namespace kesto {
namespace {

class UninstallValue : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string subkey = sandbox.Subkey();
    // The redirect has to be in place before a test reads. The subkey is copied unit by unit,
    // which works because wchar_t and char16_t are both 16 bits wide on Windows.
    registry.Redirect(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HalvernKesto-9.67", sandbox.Root(),
                      std::wstring(subkey.begin(), subkey.end()));
  }
  void Set(const wchar_t* name, DWORD type, const std::wstring& text) {
    // The size is in bytes and includes the terminating null: "9.67-69" has 7 characters, so 8 * 2
    // = 16 bytes.
    sandbox.SetRaw(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  testing::RegistrySandbox sandbox{HKEY_CURRENT_USER};
  testing::FakeRegistryCalls registry;
};

TEST_F(UninstallValue, StringsAreReadOtherTypesAndFailuresAreEmpty) {
  // Set before the reading, since a REG_EXPAND_SZ value is stored with the variable's name and
  // expanded only when read.
  SetEnvironmentVariableW(L"KESTO_TEST_DIR", L"D:\\Apps");
  Set(L"Version", REG_SZ, L"9.67-69");
  Set(L"UninstallString", REG_EXPAND_SZ, L"\"%KESTO_TEST_DIR%\\uninst.exe\" \"HalvernKesto-9.67\"");
  const DWORD number = 7;
  sandbox.SetRaw(L"Number", REG_DWORD, &number, sizeof(number));

  EXPECT_EQ(ReadUninstallValue(u"Version", registry), u"9.67-69");
  EXPECT_EQ(ReadUninstallValue(u"UninstallString", registry), u"\"D:\\Apps\\uninst.exe\" \"HalvernKesto-9.67\"");
  EXPECT_EQ(ReadUninstallValue(u"Number", registry), u"");
  EXPECT_EQ(ReadUninstallValue(u"Missing", registry), u"");
  // A key that cannot be opened is no installation.
  registry.openError = ERROR_ACCESS_DENIED;
  // This value was read successfully above, so the empty result comes from the failed opening
  // alone.
  EXPECT_EQ(ReadUninstallValue(u"Version", registry), u"");
  SetEnvironmentVariableW(L"KESTO_TEST_DIR", nullptr);
}

}  // namespace
}  // namespace kesto
