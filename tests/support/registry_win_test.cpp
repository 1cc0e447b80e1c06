/*
 * Runs the classes that open, create, read, write and delete registry keys and values against a
 * sandbox key. Most of them do their work in the constructor, so a test declares an object and
 * then looks at the output variable, the stored bytes, the exception or the object itself. With
 * the template argument true a failure is thrown, with false it is kept in the object for the
 * caller to ask about. TestCalls can be passed as the last argument to stand between these classes
 * and the system, where it records calls and replaces chosen answers; without it the system's own
 * calls are used.
 */
#include "support/registry_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "support/error_text.h"
#include "support/exceptions.h"

namespace ZARoz {
namespace {

using kesto::DescribeError;
using kesto::testing::RegistrySandbox;

// Copies the units in memory order, low byte first on Windows. The explicit length keeps embedded
// nulls, and no terminator is added.
std::string Utf16Bytes(std::u16string_view units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// The system's calls, with the answers and failures a test asks for, and a record of the access
// masks and transactions that reached the system.
class TestCalls : public RegistryCalls {
 public:
  bool IsUnderWow64() const override { return underWow64; }
  bool IsWindows6OrLater() const override { return windows6; }
  LSTATUS OpenKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const override {
    // Recorded before the call, so the mask of a failed open can be checked too.
    accesses.push_back(access);
    return RegistryCalls::OpenKeyEx(root, subkey, access, key);
  }
  // The test platform has no kernel transactions: a transacted open is a plain open here.
  LSTATUS OpenKeyTransacted(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, HANDLE transaction) const override {
    // Also recorded before the chosen error is returned. An empty list therefore means that this
    // call was not made at all.
    transactions.push_back(transaction);
    accesses.push_back(access);
    if (transactedError != 0) return transactedError;
    return RegistryCalls::OpenKeyEx(root, subkey, access, key);
  }
  LSTATUS CreateKeyEx(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key, DWORD* disposition) const override {
    accesses.push_back(access);
    return RegistryCalls::CreateKeyEx(root, subkey, access, key, disposition);
  }
  LSTATUS QueryValueEx(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size) const override {
    // Counts a query for the size (null data) and a query for the data alike, so a two-step read
    // adds two.
    ++queries;
    // Only the query that brings a buffer fails. The size query before it still succeeds, as if
    // the value had grown in between.
    if (data != nullptr && growsBeforeSecondQuery) return ERROR_MORE_DATA;
    // Zero means that the real registry answers. With any other type, the key and the name are
    // ignored and each query gets the same raw data.
    if (rawType != 0) {
      // Data exactly as stored (this platform's registry adds a terminator to string data).
      *type = rawType;
      if (data != nullptr) {
        // On entry *size is the capacity of the buffer; on success it leaves as the number of
        // bytes in rawData.
        if (*size < rawData.size()) return ERROR_MORE_DATA;
        rawData.copy(reinterpret_cast<char*>(data), rawData.size());
      }
      *size = static_cast<DWORD>(rawData.size());
      return ERROR_SUCCESS;
    }
    return RegistryCalls::QueryValueEx(key, name, type, data, size);
  }
  LSTATUS CloseKey(HKEY key) const override {
    // Counts closes made through this object; a direct RegCloseKey in a test does not show here.
    ++closes;
    return RegistryCalls::CloseKey(key);
  }
  DWORD ExpandEnvironment(LPCWSTR text, LPWSTR buffer, DWORD size) const override {
    // Mimics the Windows convention: the function returns 0 and the reason is in the thread's last
    // error.
    if (expandError != 0) {
      SetLastError(expandError);
      return 0;
    }
    return RegistryCalls::ExpandEnvironment(text, buffer, size);
  }

  // With these defaults key opens, queries and expansion go to the real calls. A test changes a
  // field before it constructs the object under test.
  bool underWow64 = false;
  bool windows6 = true;
  bool growsBeforeSecondQuery = false;
  DWORD rawType = 0;
  std::string rawData;
  LSTATUS transactedError = 0;
  DWORD expandError = 0;
  // Mutable because the overridden methods are const. Entries are in call order, so back() is the
  // latest open or create.
  mutable std::vector<REGSAM> accesses;
  mutable std::vector<HANDLE> transactions;
  mutable int queries = 0;
  mutable int closes = 0;
};

// Runs the statement and returns the RegException it raised (failing the test when none).
template <class F>
RegException ExpectRegException(F&& statement) {
  try {
    statement();
  } catch (const RegException& e) {
    // Returned by value, so the details outlive the handler. An exception of another type passes
    // through to the test.
    return e;
  }
  // The failure is reported first; the throw then ends the test, since there is no exception to
  // return.
  ADD_FAILURE() << "no RegException";
  throw std::logic_error("no RegException");
}

class RegistryTest : public ::testing::Test {
 protected:
  RegKeyPath Path() const { return RegKeyPath{m_pathText}; }
  // Stores exactly the units given. A caller that wants a terminator must count it in the view.
  void SetString(const wchar_t* name, DWORD type, std::u16string_view units) {
    const std::string bytes = Utf16Bytes(units);
    sandbox.SetRaw(name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  // The constructor does the read, and the object is not needed afterwards. A failure leaves as a
  // RegException.
  ncstring ReadString(std::u16string_view name) {
    ncstring text;
    CRegRead<true> read(kRegViewDefault, Path(), name, text);
    return text;
  }

  RegistrySandbox sandbox;
  // Initialized from sandbox, so it must stay declared after it.
  std::u16string m_pathText = sandbox.KeyPath();
};

TEST_F(RegistryTest, ReadsStringsAsStored) {
  SetString(L"terminated", REG_SZ, std::u16string_view(u"ab\0", 3));
  SetString(L"embedded", REG_SZ, std::u16string_view(u"ab\0cd\0", 6));
  SetString(L"empty", REG_SZ, u"");
  // Seven bytes: the units a, b and null, then half a unit. The read must ignore the last byte.
  const std::string odd("a\0b\0\0\0x", 7);
  sandbox.SetRaw(L"odd", REG_SZ, odd.data(), static_cast<DWORD>(odd.size()));

  EXPECT_EQ(ReadString(u"terminated"), u"ab");
  EXPECT_EQ(ReadString(u"embedded"), u"ab");
  EXPECT_EQ(ReadString(u"empty"), u"");
  EXPECT_EQ(ReadString(u"odd"), u"ab");

}

TEST_F(RegistryTest, RefusesUnterminatedStrings) {
  // Windows stores string data as given; this platform adds the terminator, so the data is
  // answered by the seam.
  SetString(L"name", REG_SZ, std::u16string_view(u"x\0", 2));
  // The sandbox value above would read as "x"; with rawType set, the bytes below are what the read
  // gets.
  TestCalls calls;
  calls.rawType = REG_SZ;
  calls.rawData = Utf16Bytes(u"ab");
  ncstring untouched(u"before");
  RegException e =
      ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, Path(), u"name", untouched, calls); });
  EXPECT_EQ(e.ErrorCode(), 13u);
  EXPECT_EQ(e.CallName(), u"RegQueryValueExW()");
  // A refused read leaves the output as it was.
  EXPECT_EQ(untouched, u"before");

  calls.rawType = REG_MULTI_SZ;
  ncvector<ncstring> list;
  // A list without a closing null is refused with the same code. This read starts from an open key
  // instead of a path.
  e = ExpectRegException([&] { CRegRead<true> read(sandbox.Key(), u"name", list, calls); });
  EXPECT_EQ(e.ErrorCode(), 13u);

  // Unterminated with an odd byte after it: still refused.
  calls.rawType = REG_EXPAND_SZ;
  calls.rawData = Utf16Bytes(u"ab") + "x";
  e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, Path(), u"name", untouched, calls); });
  EXPECT_EQ(e.ErrorCode(), 13u);
}

TEST_F(RegistryTest, ExpandsOnlyExpandableStrings) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"KESTO_REGISTRY_TEST", L"C:\\expanded"));
  // Both values hold the same 24 units: 21 for the variable with its percent signs, 2 for \x and 1
  // for the null. Only the type differs, so the type alone decides whether the text is expanded.
  SetString(L"expand", REG_EXPAND_SZ, std::u16string_view(u"%KESTO_REGISTRY_TEST%\\x\0", 24));
  SetString(L"plain", REG_SZ, std::u16string_view(u"%KESTO_REGISTRY_TEST%\\x\0", 24));
  SetString(L"expandEmpty", REG_EXPAND_SZ, std::u16string_view(u"\0", 1));
  EXPECT_EQ(ReadString(u"expand"), u"C:\\expanded\\x");
  EXPECT_EQ(ReadString(u"plain"), u"%KESTO_REGISTRY_TEST%\\x");
  EXPECT_EQ(ReadString(u"expandEmpty"), u"");
}

TEST_F(RegistryTest, TypeMismatchesAndMissingValues) {
  const DWORD number = 7;
  sandbox.SetRaw(L"dword", REG_DWORD, &number, sizeof(number));
  SetString(L"multi", REG_MULTI_SZ, std::u16string_view(u"a\0\0", 3));
  SetString(L"sz", REG_SZ, std::u16string_view(u"a\0", 2));

  ncstring text;
  RegException e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, Path(), u"dword", text); });
  // 1804 is ERROR_INVALID_DATATYPE. The query itself works, but the type found is not one the
  // output can take.
  EXPECT_EQ(e.ErrorCode(), 1804u);
  EXPECT_EQ(e.CallName(), u"RegQueryValueExW()");
  EXPECT_EQ(e.Description(), u"RegQueryValueExW() failed: Windows error 1804: " +
                                 DescribeError(kesto::kErrorKindWindows, 1804));
  // A list is not flattened into a string, and below a plain string is not accepted as a list of
  // one.
  e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, Path(), u"multi", text); });
  EXPECT_EQ(e.ErrorCode(), 1804u);

  ncvector<ncstring> list;
  e = ExpectRegException([&] { CRegRead<true> read(sandbox.Key(), u"sz", list); });
  EXPECT_EQ(e.ErrorCode(), 1804u);

  e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, Path(), u"missing", text); });
  // A missing value and a missing key both give 2 (ERROR_FILE_NOT_FOUND). Only the call name tells
  // them apart: the query here, the open below.
  EXPECT_EQ(e.ErrorCode(), 2u);
  EXPECT_EQ(e.CallName(), u"RegQueryValueExW()");

  const std::u16string missingKey = m_pathText + u"\\NoSuchKey";
  e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, RegKeyPath{missingKey}, u"x", text); });
  EXPECT_EQ(e.ErrorCode(), 2u);
  EXPECT_EQ(e.Description(),
            u"RegOpenKeyExW() failed: Windows error 2: " + DescribeError(kesto::kErrorKindWindows, 2));
}

TEST_F(RegistryTest, MultiStringLayouts) {
  struct Case {
    std::u16string_view data;
    std::vector<std::u16string_view> entries;
  };
  const Case cases[] = {
      {u"", {}},
      {std::u16string_view(u"\0", 1), {}},
      {std::u16string_view(u"\0\0", 2), {}},
      {std::u16string_view(u"a\0\0b\0\0", 6), {u"a", u"", u"b"}},
      {std::u16string_view(u"a\0", 2), {u"a"}},
  };
  for (const Case& c : cases) {
    SetString(L"multi", REG_MULTI_SZ, c.data);
    ncvector<ncstring> list;
    // A successful read must replace the list, not append to it. For the rows without entries the
    // size has to drop to 0.
    list.emplace_back(u"stale");
    CRegRead<true> read(sandbox.Key(), u"multi", list);
    // The number of units is printed because the rows have no names.
    ASSERT_EQ(list.size(), c.entries.size()) << c.data.size();
    for (std::size_t i = 0; i < c.entries.size(); ++i) EXPECT_EQ(list[i], c.entries[i]);
  }
}

TEST_F(RegistryTest, WritesMultiStringsByteExact) {
  DWORD type = 0;
  std::string data;
  ncvector<ncstring> empty;
  { CRegWrite<true> write(sandbox.Key(), u"multi", empty); }
  ASSERT_TRUE(sandbox.GetRaw(L"multi", type, data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // Two null units, the same layout that EncodeMultiString gives for an empty list.
  EXPECT_EQ(data, std::string(4, '\0'));

  ncvector<ncstring> two;
  two.emplace_back(u"x");
  two.emplace_back(u"yz");
  { CRegWrite<true> write(sandbox.Key(), u"multi", two); }
  ASSERT_TRUE(sandbox.GetRaw(L"multi", type, data));
  // Each entry has its own null and one more closes the list, 12 bytes in all.
  EXPECT_EQ(data, Utf16Bytes(std::u16string_view(u"x\0yz\0\0", 6)));

  ncvector<ncstring> back;
  { CRegRead<true> read(sandbox.Key(), u"multi", back); }
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1], u"yz");
}

TEST_F(RegistryTest, WritesStringsWithTheirTerminatorAndTellsANewKey) {
  const std::u16string sub = m_pathText + u"\\Fresh";
  {
    // The subkey does not exist yet, so the write creates it. The second write finds it and
    // replaces the value.
    CRegWrite<true> write(RegKeyPath{sub}, u"name", u"value");
    EXPECT_TRUE(write.IsNewlyCreated());
    EXPECT_EQ(write.TypeOrDisposition(), static_cast<DWORD>(REG_CREATED_NEW_KEY));
  }
  {
    CRegWrite<true> write(RegKeyPath{sub}, u"name", u"value2");
    EXPECT_FALSE(write.IsNewlyCreated());
  }
  // Read back with the system's functions, so that an error shared by CRegWrite and CRegRead could
  // not hide itself.
  HKEY fresh = nullptr;
  ASSERT_EQ(RegOpenKeyExW(sandbox.Key(), L"Fresh", 0, KEY_QUERY_VALUE, &fresh), ERROR_SUCCESS);
  DWORD type = 0;
  wchar_t buffer[16] = {};
  DWORD size = sizeof(buffer);
  ASSERT_EQ(RegQueryValueExW(fresh, L"name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  RegCloseKey(fresh);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Six units of "value2" and the terminator make 14 bytes.
  EXPECT_EQ(size, 7u * 2);
  EXPECT_EQ(std::wstring(buffer), L"value2");
}

TEST_F(RegistryTest, WritesNumbersOnAnOpenKey) {
  CRegWrite<true> write(sandbox.Key(), u"count", std::uint32_t{0x01020304});
  // With a key that is already open, the disposition says that it existed.
  EXPECT_EQ(write.TypeOrDisposition(), static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD type = 0;
  std::string data;
  ASSERT_TRUE(sandbox.GetRaw(L"count", type, data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // A DWORD is stored low byte first, so 0x01020304 becomes 04 03 02 01.
  EXPECT_EQ(data, std::string("\x04\x03\x02\x01", 4));
}

TEST_F(RegistryTest, DeletesValuesAndRefusesMissingOnes) {
  SetString(L"doomed", REG_SZ, std::u16string_view(u"x\0", 2));
  { CRegDeleteValue<true> remove(sandbox.Key(), u"doomed"); }
  DWORD type = 0;
  std::string data;
  EXPECT_FALSE(sandbox.GetRaw(L"doomed", type, data));
  // Deleting twice is an error, not a silent success. A caller that does not mind a missing value
  // must handle code 2.
  const RegException e = ExpectRegException([&] { CRegDeleteValue<true> remove(sandbox.Key(), u"doomed"); });
  EXPECT_EQ(e.ErrorCode(), 2u);
  EXPECT_EQ(e.CallName(), u"RegDeleteValueW()");
}

TEST_F(RegistryTest, RecordingReadLeavesTheDecisionToTheCaller) {
  SetString(L"name", REG_SZ, std::u16string_view(u"found\0", 6));
  ncstring text(u"before");
  // Nothing is thrown here: the object keeps the code, the call name and the text, and the output
  // stays as it was.
  CRegRead<false> missing(Path(), u"other", text);
  EXPECT_TRUE(missing.Failed());
  EXPECT_EQ(missing.ErrorCode(), 2u);
  EXPECT_EQ(missing.CallName(), u"RegQueryValueExW()");
  EXPECT_EQ(missing.FailureText(),
            u"RegQueryValueExW() failed: Windows error 2: " + DescribeError(kesto::kErrorKindWindows, 2));
  EXPECT_EQ(text, u"before");

  // A failed open stops the chain: the read is not attempted.
  TestCalls calls;
  const std::u16string missingKey = m_pathText + u"\\Missing";
  CRegRead<false> noKey(RegKeyPath{missingKey}, u"name", text, calls);
  EXPECT_EQ(noKey.CallName(), u"RegOpenKeyExW()");
  // The open failed first, so neither the size nor the data was asked for.
  EXPECT_EQ(calls.queries, 0);

  CRegRead<false> found(Path(), u"name", text);
  EXPECT_TRUE(found.Succeeded());
  EXPECT_EQ(text, u"found");
}

TEST_F(RegistryTest, RootNamesAndBadRoots) {
  SetString(L"name", REG_SZ, std::u16string_view(u"v\0", 2));
  // The root name in any case; the subkey as written.
  std::u16string lower = m_pathText;
  // Setting bit 0x20 lowers an ASCII capital: H is 0x48 and becomes 0x68. The loop must not reach
  // the backslash, where 0x5C would become 0x7C and spoil the path.
  for (std::size_t i = 0; i < 4; ++i) lower[i] = static_cast<char16_t>(lower[i] | 0x20);
  ncstring text;
  { CRegRead<true> read(kRegViewDefault, RegKeyPath{lower}, u"name", text); }
  EXPECT_EQ(text, u"v");
  // The long root name has to lead to the same key as the path of the sandbox.
  const std::u16string longRoot = u"HKEY_CURRENT_USER\\" + sandbox.Subkey();
  { CRegRead<true> read(kRegViewDefault, RegKeyPath{longRoot}, u"name", text); }
  EXPECT_EQ(text, u"v");

  // A root alone opens the root: the value query is what fails.
  RegException e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, RegKeyPath{u"HKCU"}, u"KestoNoSuchValue", text); });
  EXPECT_EQ(e.CallName(), u"RegQueryValueExW()");
  EXPECT_EQ(e.ErrorCode(), 2u);

  // An unknown root is accepted and the open fails as Windows reports it.
  HKEY none = nullptr;
  // The expected code is taken from the system by opening under a null root, so the test does not
  // depend on one particular number.
  const LSTATUS expected = RegOpenKeyExW(nullptr, L"Software", 0, KEY_QUERY_VALUE, &none);
  // If this open succeeded, there would be no failure code to compare with.
  ASSERT_NE(expected, ERROR_SUCCESS);
  CRegOpen<false> unknown(RegKeyPath{u"HKLMX\\Software"});
  // The unknown name turns into a null root handle while the subkey is still split off.
  EXPECT_EQ(unknown.Root(), nullptr);
  EXPECT_EQ(unknown.Subkey(), u"Software");
  e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, RegKeyPath{u"HKLMX\\Software"}, u"x", text); });
  EXPECT_EQ(e.CallName(), u"RegOpenKeyExW()");
  EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(expected));
}

TEST_F(RegistryTest, OpenKeyGivesANewHandleAndClosesIt) {
  TestCalls calls;
  HKEY opened = nullptr;
  {
    CRegOpen<true> open(sandbox.Key(), kRegViewDefault, KEY_QUERY_VALUE, nullptr, calls);
    EXPECT_TRUE(open.IsOpen());
    // The object opens a second handle to the same key. It closes that one at the end of the
    // scope, while the sandbox keeps its own.
    EXPECT_NE(open.Key(), sandbox.Key());
    EXPECT_EQ(open.Root(), sandbox.Key());
    EXPECT_TRUE(open.Subkey().empty());
    // Kept as a plain value so that it can be tried after the object is gone.
    opened = open.Key();
  }
  EXPECT_EQ(calls.closes, 1);
  // The count shows that a close was asked for; this shows that the system no longer accepts the
  // handle.
  EXPECT_NE(RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // A failed open leaves nothing to close.
  calls.closes = 0;
  { CRegOpen<false> failed(RegKeyPath{m_pathText + u"\\Missing"}, kRegViewDefault, KEY_QUERY_VALUE, nullptr, calls); }
  EXPECT_EQ(calls.closes, 0);
}

TEST_F(RegistryTest, ASecondQueryThatFindsMoreDataFailsUnderItsOwnName) {
  SetString(L"name", REG_SZ, std::u16string_view(u"v\0", 2));
  TestCalls calls;
  calls.growsBeforeSecondQuery = true;
  ncstring text;
  const RegException e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, Path(), u"name", text, calls); });
  EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_MORE_DATA));
  // A failed size query is reported as RegQueryValueExW(), a failed data query under this other
  // name, so the two steps can be told apart.
  EXPECT_EQ(e.CallName(), u"RegQueryKeyEx()");
  EXPECT_EQ(calls.queries, 2);  // no retry
}

TEST_F(RegistryTest, ExpansionFailureIsNamed) {
  SetString(L"expand", REG_EXPAND_SZ, std::u16string_view(u"%PATH%\0", 7));
  TestCalls calls;
  // The value is found and has a proper terminator, so only the expansion step is left to fail.
  calls.expandError = ERROR_NOT_ENOUGH_MEMORY;
  ncstring text;
  const RegException e = ExpectRegException([&] { CRegRead<true> read(kRegViewDefault, Path(), u"expand", text, calls); });
  // The code comes from the last error that the replaced call has set.
  EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(e.CallName(), u"ExpandEnvironmentStringsW()");
}

TEST(RegistryViews, NotUnderWow64NoViewBitsAreAdded) {
  TestCalls calls;  // a 64-bit process is not under WOW64
  EXPECT_FALSE(RegistryCalls::System().IsUnderWow64());
  ncstring text;
  // The recording form is used because only the masks matter here, not whether the key can be
  // opened.
  for (std::uint32_t view : {kRegViewDefault, kRegView64, kRegView32}) {
    CRegOpen<false> open(RegKeyPath{u"HKLM\\Software"}, view, KEY_QUERY_VALUE, nullptr, calls);
  }
  // Each view asked for gives the same plain mask: the view is dropped, not refused.
  EXPECT_EQ(calls.accesses, (std::vector<REGSAM>{KEY_QUERY_VALUE, KEY_QUERY_VALUE, KEY_QUERY_VALUE}));
  CRegCreate<true> create(RegKeyPath{u"HKCU\\Software"}, calls);
  EXPECT_EQ(calls.accesses.back(), static_cast<REGSAM>(KEY_SET_VALUE));
}

// Under WOW64 (answered by the seam; this process is 64-bit), the view bits reach the system and
// keys really land in the 32-bit view of HKEY_LOCAL_MACHINE.
TEST(RegistryViews, UnderWow64BothViewsOfTheMachineKey) {
  // This sandbox lies in the 32-bit view of the machine root, so the 64-bit view has no key at the
  // same path.
  RegistrySandbox sandbox32(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY);
  const std::u16string path = sandbox32.KeyPath();
  TestCalls calls;
  calls.underWow64 = true;

  {
    // No view is named here, yet under WOW64 the write goes to the 32-bit view.
    CRegWrite<true> write(RegKeyPath{path}, u"where", u"32-bit view", calls);
    EXPECT_FALSE(write.IsNewlyCreated());  // the sandbox key exists in the 32-bit view
  }
  EXPECT_EQ(calls.accesses.back(), static_cast<REGSAM>(KEY_SET_VALUE | KEY_WOW64_32KEY));

  ncstring text;
  { CRegRead<true> read(kRegView32, RegKeyPath{path}, u"where", text, calls); }
  EXPECT_EQ(text, u"32-bit view");
  EXPECT_EQ(calls.accesses.back(), static_cast<REGSAM>(KEY_QUERY_VALUE | KEY_WOW64_32KEY));

  const RegException e = ExpectRegException([&] { CRegRead<true> read(kRegView64, RegKeyPath{path}, u"where", text, calls); });
  // The key itself is missing in the 64-bit view, so the open fails before any value is queried.
  EXPECT_EQ(e.CallName(), u"RegOpenKeyExW()");
  EXPECT_EQ(e.ErrorCode(), 2u);
  // The failed open was recorded too, which shows that it asked for the 64-bit view.
  EXPECT_EQ(calls.accesses.back(), static_cast<REGSAM>(KEY_QUERY_VALUE | KEY_WOW64_64KEY));

  // The same through the subkey of HKEY_LOCAL_MACHINE.
  const std::u16string subkeyText = sandbox32.Subkey();
  {
    // RegHklmSubkey takes the path without a root name. The write again goes to the 32-bit view by
    // itself, while the read names it.
    CRegWrite<true> write(RegHklmSubkey{subkeyText}, u"other", u"also 32-bit", calls);
    ncstring other;
    CRegRead<true> read(RegHklmSubkey{subkeyText}, kRegView32, u"other", other, calls);
    EXPECT_EQ(other, u"also 32-bit");
  }

  // The recording read uses the 32-bit view under WOW64.
  ncstring recorded;
  CRegRead<false> read(RegKeyPath{path}, u"where", recorded, calls);
  EXPECT_TRUE(read.Succeeded());
  EXPECT_EQ(recorded, u"32-bit view");

  // Without the seam the process reads its own (64-bit) view, where the key does not exist.
  const RegException own = ExpectRegException([&] { CRegRead<true> plain(kRegView32, RegKeyPath{path}, u"where", text); });
  EXPECT_EQ(own.ErrorCode(), 2u);

  // The same text under HKLM in the other view is really elsewhere.
  HKEY key64 = nullptr;
  const std::u16string subkey16 = sandbox32.Subkey();
  // Copied unit by unit; char16_t and wchar_t have the same width on Windows.
  const std::wstring subkey(subkey16.begin(), subkey16.end());
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key64),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, TransactedOpenGoesThroughTheTransaction) {
  SetString(L"name", REG_SZ, std::u16string_view(u"v\0", 2));
  TestCalls calls;
  // A made-up value is enough, because TestCalls only records it and opens the key without it.
  const HANDLE transaction = reinterpret_cast<HANDLE>(0x1234);
  {
    CRegOpen<true> open(Path(), kRegViewDefault, KEY_QUERY_VALUE | KEY_SET_VALUE, transaction, calls);
    EXPECT_TRUE(open.IsOpen());
  }
  // Exactly one transacted call, with the handle unchanged; the access mask below arrives
  // unchanged too.
  ASSERT_EQ(calls.transactions.size(), 1u);
  EXPECT_EQ(calls.transactions[0], transaction);
  EXPECT_EQ(calls.accesses.back(), static_cast<REGSAM>(KEY_QUERY_VALUE | KEY_SET_VALUE));

  // 0 and -1 are no transaction.
  for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    CRegOpen<true> open(Path(), kRegViewDefault, KEY_QUERY_VALUE, none, calls);
  }
  // Still one entry, so both opens took the plain path.
  EXPECT_EQ(calls.transactions.size(), 1u);

  calls.transactedError = 6701;  // ERROR_TRANSACTION_NOT_ACTIVE
  RegException e = ExpectRegException([&] { CRegOpen<true> open(Path(), kRegViewDefault, KEY_QUERY_VALUE, transaction, calls); });
  // The transacted call's own code is reported under its own name, with no second try as a plain
  // open.
  EXPECT_EQ(e.ErrorCode(), 6701u);
  EXPECT_EQ(e.CallName(), u"RegOpenKeyTransactedW()");

  // Before Windows 6.0 there are no transactions: 50, without asking the system.
  calls.windows6 = false;
  // Cleared so that an empty list at the end proves that no transacted call was made.
  calls.transactions.clear();
  e = ExpectRegException([&] { CRegOpen<true> open(Path(), kRegViewDefault, KEY_QUERY_VALUE, transaction, calls); });
  // 50 is ERROR_NOT_SUPPORTED. The call name is still that of the transacted open, although it was
  // never called.
  EXPECT_EQ(e.ErrorCode(), 50u);
  EXPECT_EQ(e.CallName(), u"RegOpenKeyTransactedW()");
  EXPECT_TRUE(calls.transactions.empty());
}

TEST_F(RegistryTest, TransactedOpenOnASystemWithoutIt) {
  // This Wine does not export RegOpenKeyTransactedW: the loader reports the missing function.
  try {
    // No TestCalls is passed, so the function is really looked up in the system.
    CRegOpen<true> open(Path(), kRegViewDefault, KEY_QUERY_VALUE, reinterpret_cast<HANDLE>(0x1234));
    GTEST_SKIP() << "the system has RegOpenKeyTransactedW";
  } catch (const kesto::WinApiError& e) {
    // The lookup fails before any registry call is made, so the error is a WinApiError that names
    // GetProcAddress, not a RegException. Code that catches only RegException does not see this
    // case.
    EXPECT_EQ(e.CallName(), u"GetProcAddress(RegOpenKeyTransactedW)");
    EXPECT_EQ(e.Code(), static_cast<std::uint64_t>(ERROR_PROC_NOT_FOUND));
  }
}

}  // namespace
}  // namespace ZARoz
