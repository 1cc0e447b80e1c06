// The thin Windows layers of the driver: rights test, full paths, registry reads.
#include <gtest/gtest.h>

#include <windows.h>

#include "common/text_printers.h"
#include "driver/elevation_win.h"
#include "driver/full_path_win.h"
#include "driver/registry_read_win.h"
#include "support/number_text.h"

namespace kesto {
namespace {

// Wine runs every process as an elevated administrator, so only that answer can be seen here;
// the refusal of other users is tested through the injected rights test.
TEST(NoCrtIsElevatedAdmin, AnswersForThisProcess) {
  bool admin = false;
  OpCx context;
  EXPECT_TRUE(NoCrtIsElevatedAdmin(admin, context));
  EXPECT_TRUE(context.Entries().empty());
  EXPECT_TRUE(admin);
}

TEST(TryMakeAbsolutePath, UsesTheCurrentDirectory) {
  wchar_t current[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_GT(length, 0u);
  ncstring expected(reinterpret_cast<const char16_t*>(current), length);
  if (!expected.ends_with(u'\\')) expected += u'\\';
  expected += u"Kesto";
  EXPECT_EQ(TryMakeAbsolutePath(u"Kesto"), expected);
  EXPECT_EQ(TryMakeAbsolutePath(u"C:\\a\\..\\b"), ncstring(u"C:\\b"));
  EXPECT_FALSE(TryMakeAbsolutePath(u""));
  const ncstring longPath = ncstring(u"C:\\") + ncstring(400, u'x');
  EXPECT_EQ(TryMakeAbsolutePath(longPath), longPath);  // longer than MAX_PATH
}

// A key of the test's own under HKCU, removed afterwards.
class RegistrySandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = L"Software\\KestoTests\\RegistryRead-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\KestoTests");
  }
  void Set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }
  std::wstring m_path;
  HKEY m_key = nullptr;
};

TEST_F(RegistrySandbox, Values) {
  const DWORD number = 3803;
  Set(L"Dword", REG_DWORD, &number, sizeof(number));
  Set(L"Binary", REG_BINARY, &number, sizeof(number));
  const wchar_t terminated[] = L"C:\\Program Files";
  Set(L"Terminated", REG_SZ, terminated, sizeof(terminated));
  Set(L"Unterminated", REG_SZ, L"abc", 3 * sizeof(wchar_t));
  Set(L"Expand", REG_EXPAND_SZ, L"%X%\0junk", 8 * sizeof(wchar_t));

  const wchar_t* key = m_path.c_str();
  EXPECT_EQ(ReadRegistryDword(HKEY_CURRENT_USER, key, L"Dword", 0), std::optional<DWORD>(3803));
  EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, key, L"Binary", 0));
  EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, key, L"Missing", 0));
  EXPECT_FALSE(ReadRegistryDword(HKEY_CURRENT_USER, L"Software\\KestoTests\\NoSuchKey", L"Dword", 0));
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, L"Terminated", 0), ncstring(u"C:\\Program Files"));
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, L"Unterminated", 0), ncstring(u"abc"));
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, L"Expand", 0), ncstring(u"%X%"));
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, key, L"Dword", 0));
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, key, L"Missing", 0));
}

}  // namespace
}  // namespace kesto
