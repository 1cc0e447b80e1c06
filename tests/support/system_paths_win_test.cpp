/*
 * Checks the lookups of the program's path, the temporary directory and the Program Files
 * directory. Each runs against the real system and against replaced calls: function pointers for
 * the first two, a redirected registry for the third. The fakes force buffer growth, odd return
 * values and failures, and the tests then compare the result, the error code and the location
 * text, which names the exact failing step.
 */
#include "support/system_paths_win.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "common/safe_modify_fake_win.h"
#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

TEST(TryGetModuleFileName, ThisProgram) {
  ncstring path;
  // Starts with a nonzero code, so the check for 0 below proves that success overwrites the error
  // instead of leaving it alone.
  NcErr error{2, 5, nullptr};
  ASSERT_TRUE(TryGetModuleFileName(path, error));
  wchar_t expected[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, expected, MAX_PATH);
  EXPECT_EQ(path, std::u16string_view(reinterpret_cast<const char16_t*>(expected)));
  EXPECT_EQ(error.code, 0u);
  EXPECT_EQ(std::u16string_view(error.location), u"TryGetModuleFileName, line 440");
  // The thread's last error agrees with error.code: 0 here, 1743 for the name that is too long in
  // the next test.
  EXPECT_EQ(GetLastError(), 0u);
}

// A module name of a given length, cut to the buffer like GetModuleFileNameW cuts it.
std::size_t g_nameLength = 0;
// The buffer size of each call in order, which makes the growth steps visible to the test. Cleared
// before each run that checks it.
std::vector<DWORD> g_sizes;
// A name fits only if its terminator does too: length 5000 in a buffer of 4176 is cut and returns
// 4176, while in 16704 it returns 5000. A return equal to the size therefore means "cut". The size
// must be at least 1, as the last element is written.
DWORD WINAPI FakeModuleFileName(HMODULE, LPWSTR buffer, DWORD size) {
  g_sizes.push_back(size);
  const std::size_t copied = g_nameLength < size ? g_nameLength : size;
  for (std::size_t i = 0; i < copied; ++i) buffer[i] = L'a';
  if (copied < size) {
    buffer[copied] = 0;
    return static_cast<DWORD>(copied);
  }
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// Fails without giving a reason: the return is 0 and so is the last error. The caller must still
// report a nonzero code, here kErrorFunctionFailed.
DWORD WINAPI FailingModuleFileName(HMODULE, LPWSTR, DWORD) {
  SetLastError(0);
  return 0;
}

// From 261 the size is multiplied by four: 1044, 4176, 16704. The next step would be 66816 and is
// capped at 32768. A name of 5000 fits at the fourth try; one of 40000 does not fit even at the
// cap, so the lookup gives up and leaves the output string as it was.
TEST(TryGetModuleFileName, GrowsFourfoldUpTo32768) {
  g_nameLength = 5000;
  g_sizes.clear();
  ncstring path;
  NcErr error;
  ASSERT_TRUE(TryGetModuleFileName(path, error, FakeModuleFileName));
  EXPECT_EQ(path.size(), 5000u);
  EXPECT_EQ(g_sizes, (std::vector<DWORD>{261, 1044, 4176, 16704}));

  g_nameLength = 40000;
  g_sizes.clear();
  ncstring untouched(u"before");
  EXPECT_FALSE(TryGetModuleFileName(untouched, error, FakeModuleFileName));
  EXPECT_EQ(g_sizes, (std::vector<DWORD>{261, 1044, 4176, 16704, 32768}));
  EXPECT_EQ(error.code, 1743u);
  EXPECT_EQ(std::u16string_view(error.location), u"TryGetModuleFileName, line 450");
  EXPECT_EQ(GetLastError(), 1743u);
  EXPECT_EQ(untouched, u"before");

  EXPECT_FALSE(TryGetModuleFileName(untouched, error, FailingModuleFileName));
  EXPECT_EQ(error.code, kErrorFunctionFailed);
  EXPECT_EQ(std::u16string_view(error.location), u"TryGetModuleFileName, line 425: GetModuleFileNameW");
}

TEST(TryGetTempPath, TheSystemsTemporaryDirectory) {
  ncstring path;
  NcErr error;
  ASSERT_TRUE(TryGetTempPath(path, error));
  wchar_t expected[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, expected);
  EXPECT_EQ(path, std::u16string_view(reinterpret_cast<const char16_t*>(expected)));
  EXPECT_TRUE(path.ends_with(u'\\'));
  EXPECT_EQ(std::u16string_view(error.location), u"TryGetTempPath, line 736");
  // This platform lacks GetTempPath2W, so the plain call was used.
  EXPECT_EQ(TempPathCalls::System().getTempPath2, nullptr);
}

int g_temp2Calls = 0;
DWORD WINAPI FakeTempPath2(DWORD, LPWSTR buffer) {
  ++g_temp2Calls;
  std::wcscpy(buffer, L"C:\\Secure\\");
  return 10;
}
// Returns the buffer size itself, which leaves no room for a terminator. Like HugeTempPath it
// writes nothing, so the buffer's content must not be used.
DWORD WINAPI LongTempPath(DWORD size, LPWSTR) { return size; }
DWORD WINAPI HugeTempPath(DWORD, LPWSTR) { return 300; }
DWORD WINAPI FailingTempPath(DWORD, LPWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return 0;
}

// The plain call is set to fail, so success shows that it was not asked.
TEST(TryGetTempPath, PrefersGetTempPath2W) {
  TempPathCalls calls;
  calls.getTempPath2 = FakeTempPath2;
  calls.getTempPath = FailingTempPath;
  ncstring path;
  NcErr error;
  ASSERT_TRUE(TryGetTempPath(path, error, calls));
  EXPECT_EQ(path, u"C:\\Secure\\");
  EXPECT_EQ(g_temp2Calls, 1);

  // Now both calls would fail. The location names GetTempPath2W: its failure is final and does not
  // lead to a try of the plain call.
  calls.getTempPath2 = FailingTempPath;
  EXPECT_FALSE(TryGetTempPath(path, error, calls));
  EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(std::u16string_view(error.location), u"TryGetTempPath, line 712: GetTempPath2W");
}

TEST(TryGetTempPath, UnexpectedSizesAndFailures) {
  // Only getTempPath is replaced; getTempPath2 keeps its default, and the locations below show
  // that the plain call is the one used.
  for (auto tooLong : {LongTempPath, HugeTempPath}) {
    TempPathCalls calls;
    calls.getTempPath = tooLong;
    ncstring path(u"before");
    NcErr error;
    EXPECT_FALSE(TryGetTempPath(path, error, calls));
    EXPECT_EQ(error.code, 1627u);
    EXPECT_EQ(std::u16string_view(error.location), u"TryGetTempPath, line 731: Unexpected GetTempPathW/2W return value");
    EXPECT_EQ(path, u"before");
  }
  TempPathCalls calls;
  calls.getTempPath = FailingTempPath;
  // The throwing variant carries the same details on: the error code becomes Code() and the
  // location text becomes CallName().
  try {
    GetTempPathOrThrow(calls);
    FAIL();
  } catch (const WinApiError& e) {
    EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(e.CallName(), u"TryGetTempPath, line 717: GetTempPathW");
  }
}

// The value of the CurrentVersion key, read from a sandbox key that stands in for it; the fixed
// path when it is missing or no string.
TEST(ProgramFilesDirectory, TheRegistryValueOrTheFixedPath) {
  // The type decides as well as the data: "NotAString" stores a value under the right name, and it
  // must still be ignored because it is REG_BINARY.
  struct Case {
    const char* name;
    DWORD type;  // 0: no value
    std::wstring data;
    std::u16string expected;
  };
  const Case cases[] = {
      {"Value", REG_SZ, L"D:\\Programme", u"D:\\Programme"},
      {"Missing", 0, L"", u"C:\\Program Files"},
      {"NotAString", REG_BINARY, L"xy", u"C:\\Program Files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each case, so a value written by one case cannot be found by the next;
    // "Missing" depends on that.
    testing::RegistrySandbox sandbox(HKEY_CURRENT_USER);
    testing::FakeRegistryCalls registry;
    const std::u16string subkey = sandbox.Subkey();
    registry.Redirect(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", sandbox.Root(),
                      std::wstring(subkey.begin(), subkey.end()));
    if (c.type != 0) {
      // The size is in bytes and includes the terminator: D:\Programme has 12 characters, so (12 +
      // 1) * 2 = 26 bytes.
      sandbox.SetRaw(L"ProgramFilesDir", c.type, c.data.c_str(),
                     static_cast<DWORD>((c.data.size() + 1) * sizeof(wchar_t)));
    }
    EXPECT_EQ(ProgramFilesDirectory(registry), c.expected);
  }
  // The real key of this prefix.
  EXPECT_EQ(ProgramFilesDirectory(), u"C:\\Program Files");
}

}  // namespace
}  // namespace kesto
