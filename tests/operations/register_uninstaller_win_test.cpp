/*
 * Runs the uninstaller registration against a sandbox registry key and a temporary folder, and
 * checks the entry, the journal, the printed lines and the parameter file. Register adds a
 * "-delRegKey=" entry to the journal in the global InstallerState, may move the journal to a file,
 * then writes the values; a registration destroyed without Commit takes key and file away again.
 * Hence the inner scopes: what is checked after a closing brace is the state the destructor left.
 * The state, the recorded calls and the output outlive a registration, so tables of cases reset
 * them in each round.
 */
#include "operations/register_uninstaller_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/operations_fixture_win.h"
#include "common/text_printers.h"
#include "installer/exit_codes.h"
#include "installer/message_flags.h"
#include "installer/product.h"
#include "installer/run_exit.h"
#include "operations/uninstall_entry.h"
#include "support/error_text.h"

namespace kesto {
namespace {

using Values = std::map<std::wstring, std::wstring>;

// This has to equal the key name that UninstallEntryFor(ProductVersion()) yields: SetUp redirects
// exactly this name, and the default Register call writes under the name from the product version.
// A new version number means changing this text along with the version texts expected below.
constexpr std::u16string_view kThisKey = u"HalvernKesto-9.67";
constexpr std::wstring_view kUninstallRootW = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// The names in the order they are written.
const std::vector<std::wstring> kValueOrder = {L"DisplayName",    L"Publisher",  L"DisplayIcon",
                                               L"UninstallString", L"UninstallParam", L"InstallDir",
                                               L"ProductName",    L"Version",    L"DisplayVersion"};

// Copying unit by unit is lossless here because wchar_t is 16 bits wide on Windows; a surrogate
// pair stays two units.
std::wstring W(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::u16string U(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

// Records the hook and can send every journal to the parameter file.
class ProbeRegistration final : public RegisterUninstaller {
 public:
  ProbeRegistration(MessagePrompt prompt, std::shared_ptr<const FileWriteCalls> calls, bool alwaysFile)
      : RegisterUninstaller(std::move(prompt), std::move(calls)), m_alwaysFile(alwaysFile) {}

  // Stays 0 when a value could not be written, even if that failure was passed over.
  int hookCalls = 0;

 protected:
  void AfterValuesWritten() override { ++hookCalls; }
  bool AlwaysUseParamFile() const override { return m_alwaysFile; }
  bool JournalAndParamFileApply() const override { return true; }
  ncstring ProgressText() const override { return ncstring(u"Probing"); }
  // Read from the state when asked, so the variant that moves the journal to a file yields the
  // short "-paramFile=" entry here and not the long text.
  ncstring ParameterText() const override { return InstallerState::Get().m_uninstallParams; }

 private:
  bool m_alwaysFile;
};

class RegisterUninstallerTest : public testing::OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    RedirectEntry(kThisKey);
  }

  // HKLM\...\Uninstall\<keyName> is <sandbox>\<keyName> for the operation.
  void RedirectEntry(std::u16string_view keyName) {
    // Has to run before Register for each key name in use. SetUp covers this build's key only; a
    // case with another version must redirect its own.
    calls.registry.Redirect(std::wstring(kUninstallRootW) + W(keyName), sandbox.Root(),
                            W(sandbox.Subkey()) + L"\\" + W(keyName));
  }

  // The entry's values (each must be REG_SZ); nothing when the key does not exist.
  std::optional<Values> Entry(std::u16string_view keyName = kThisKey) const {
    HKEY key = nullptr;
    // An open that fails for whatever reason counts as "no entry", so a missing key and a refused
    // one look the same to the callers.
    if (RegOpenKeyExW(sandbox.Key(), W(keyName).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    Values values;
    // Both lengths are in and out parameters of RegEnumValueW, so they are set afresh in each
    // round. The loop ends at the first result other than success, normally "no more items"; a
    // name over 255 characters or data over 65536 bytes would end it early as well.
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD nameLength = 256;
      DWORD type = 0;
      std::vector<wchar_t> data(32768);
      DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
      if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
          ERROR_SUCCESS) {
        break;
      }
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << name;
      // Written with the terminating null.
      EXPECT_TRUE(size >= 2 && data[size / 2 - 1] == L'\0') << name;
      // The size is in bytes and includes the null: "-1" is stored in 6 bytes, and 6 / 2 - 1 gives
      // 2 characters. A size below 2 gives an empty text instead of wrapping around.
      values[name] = std::wstring(data.data(), size >= 2 ? size / 2 - 1 : 0);
    }
    RegCloseKey(key);
    return values;
  }

  // Register with this build's texts (or those given); the exit code when the run ended.
  std::optional<std::uint32_t> Register(RegisterUninstaller& registration,
                                        const UninstallEntryTexts& texts = UninstallEntryFor(ProductVersion()),
                                        std::u16string_view versionInfo = {}, std::int32_t cfgFormatVersion = -2,
                                        std::int32_t secondNumber = -2) {
    // With the defaults, an empty versionInfo and -2 for both numbers, the optional values are
    // left out; -1 and 0 are real values and are written. Only SilentExit is turned into a result,
    // other exceptions fail the test. The views passed on point into texts, which lives until this
    // call has returned.
    try {
      registration.Register(texts.keyName.view(), texts.displayName.view(), kShortProductWord, texts.version.view(),
                            texts.displayVersion.view(), versionInfo, cfgFormatVersion, secondNumber);
      return std::nullopt;
    } catch (const SilentExit& exit) {
      return exit.exitCode;
    }
  }

  // Makes the journal exactly `length` characters long once the "-delRegKey=" entry of this
  // build's key is appended, with one long "-delFile=" entry.
  void SetJournalLengthAfterRegistration(std::size_t length) {
    // For 1024 and this build's key: the "-delRegKey=" entry takes 102 characters and the frame
    // 12, leaving 910 for the value. The subtraction is unsigned, so a length under 114 would wrap
    // around to a huge number.
    const std::size_t valueLength = length - DelRegKeyEntry(kThisKey).size() - 12;  // " \"-delFile=" and "\""
    State().m_uninstallParams = u" \"-delFile=" + std::u16string(valueLength, u'x') + u"\"";
  }

  // What the uninstall journal's entry for a key name reads.
  static std::u16string DelRegKeyEntry(std::u16string_view keyName) {
    // The leading space belongs to the entry: journal entries are simply strung together, so it is
    // what separates one from the next.
    return u" \"-delRegKey=HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
           std::u16string(keyName) + u"\"";
  }

  std::wstring ParamFilePath() const { return dir.Join(L"UninstallParam"); }

  static std::string Utf16Bytes(std::u16string_view text) {
    // The byte order mark of little-endian UTF-16, followed by each unit with its low byte first:
    // "A" becomes 41 00. Comparing bytes also catches a missing mark or a stray terminating null.
    std::string bytes("\xFF\xFE", 2);
    for (char16_t unit : text) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
  }

  // "RegSetValueExW() failed: Windows error 5: <the system's text>" as the registry objects word it.
  static std::u16string SetValueDenied() {
    // The system's text depends on its language, so it is looked up through DescribeError and only
    // the fixed part is spelled out.
    return u"RegSetValueExW() failed: Windows error 5: " +
           std::u16string(DescribeError(kErrorKindWindows, ERROR_ACCESS_DENIED).view());
  }
};

struct NormalCase {
  const char* name;
  HvVersion version;
  std::u16string_view keyName;
  std::wstring_view displayName;
  std::wstring_view versionValue;
  std::wstring_view displayVersion;
  std::u16string_view versionInfo;
  std::int32_t cfgFormatVersion;
  std::int32_t secondNumber;
  Values optionalValues;  // beyond the nine
};

TEST_F(RegisterUninstallerTest, WritesTheEntryInOrder) {
  // The second case shows where the texts part ways at major 10: the minor 2 is padded to "02",
  // and the Version value gains a "v" that DisplayVersion does not have. For this build both
  // values are the same.
  const NormalCase cases[] = {
      {"this build", ProductVersion(), kThisKey, L"Halvern Kesto-9.67-69 (remove only)", L"9.67-69", L"9.67-69", u"", -2,
       -2, {}},
      {"major 10 with the optional values", HvVersion::FromParts(10, 2, "-1"), u"HalvernKesto-10.02",
       L"Halvern Kesto-10.02-1 (remove only)", L"v10.02-1", L"10.02-1", u"build 7", -1, 0,
       {{L"VersionInfo", L"build 7"}, {L"CfgFormatVersion", L"-1"}, {std::wstring(W(kSecondCfgNumberValue)), L"0"}}},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal lives in the global state; without the reset the second case would start with
    // the first one's "-delRegKey=" entry.
    State().ResetForTesting();
    State().m_installDir = u"D:\\Apps\\Kesto";
    State().m_uninstallParams = u" \"-workDir=D:\\Apps\\Kesto\"";
    RedirectEntry(c.keyName);
    calls.registry.valuesSet.clear();
    calls.registry.keysDeleted.clear();
    out.Clear();
    {
      RegisterCompleteUninstaller registration(prompt, sharedCalls);
      EXPECT_EQ(Register(registration, UninstallEntryFor(c.version), c.versionInfo, c.cfgFormatVersion, c.secondNumber),
                std::nullopt);
      EXPECT_EQ(registration.ParamFile(), nullptr);
      // Without the commit the destructor would delete the key before Entry reads it below.
      registration.Commit();
    }
    // The UninstallParam value is expected to hold this same text, so the entry for the key must
    // join the journal before the values are written; otherwise the uninstaller would not know of
    // its own key.
    const std::u16string journal = u" \"-workDir=D:\\Apps\\Kesto\"" + DelRegKeyEntry(c.keyName);
    EXPECT_EQ(Journal(), journal);
    EXPECT_EQ(Output(), u"Registering uninstaller\n");
    Values expected = {
        {L"DisplayName", std::wstring(c.displayName)},
        {L"Publisher", L"Halvern Limited"},
        {L"DisplayIcon", L"D:\\Apps\\Kesto\\uninst.exe"},
        {L"UninstallString", L"\"D:\\Apps\\Kesto\\uninst.exe\" \"" + W(c.keyName) + L"\""},
        {L"UninstallParam", W(journal)},
        {L"InstallDir", L"D:\\Apps\\Kesto"},
        {L"ProductName", L"Kesto"},
        {L"Version", std::wstring(c.versionValue)},
        {L"DisplayVersion", std::wstring(c.displayVersion)},
    };
    // Values is a map sorted by name and says nothing about the sequence of writing; that is
    // compared separately, through the names recorded in valuesSet. The optional ones come after
    // the nine.
    std::vector<std::wstring> order = kValueOrder;
    for (const auto& [name, text] : c.optionalValues) {
      expected[name] = text;
    }
    if (!c.optionalValues.empty()) {
      order.insert(order.end(), {L"VersionInfo", L"CfgFormatVersion", W(kSecondCfgNumberValue)});
    }
    EXPECT_EQ(Entry(c.keyName), expected);
    EXPECT_EQ(calls.registry.valuesSet, order);
    // The earlier key is deleted first, in the process's own view (not under WOW64 here).
    EXPECT_EQ(calls.registry.keysDeleted,
              (std::vector<std::pair<std::wstring, REGSAM>>{{std::wstring(kUninstallRootW) + W(c.keyName), 0}}));
    EXPECT_EQ(State().m_warnings, 0u);
    EXPECT_TRUE(prompts.shown.empty());
  }
}

TEST_F(RegisterUninstallerTest, ASecondRegistrationReplacesTheKey) {
  State().m_installDir = dir.Path16();
  {
    RegisterCompleteUninstaller first(prompt, sharedCalls);
    // Gives the first entry the three optional values, which the second registration does not
    // write. They can only vanish if the whole key is deleted first and not merely written over.
    EXPECT_EQ(Register(first, UninstallEntryFor(ProductVersion()), u"old", 3, 4), std::nullopt);
    first.Commit();
  }
  ASSERT_TRUE(Entry().has_value());
  ASSERT_EQ(Entry()->count(L"VersionInfo"), 1u);
  // The first registration left its "-delRegKey=" entry in the journal; emptied, the value read at
  // the end must hold exactly one.
  State().m_uninstallParams.clear();
  {
    RegisterCompleteUninstaller second(prompt, sharedCalls);
    EXPECT_EQ(Register(second), std::nullopt);
    second.Commit();
  }
  const std::optional<Values> entry = Entry();
  ASSERT_TRUE(entry.has_value());
  std::vector<std::wstring> names;
  for (const auto& [name, text] : *entry) names.push_back(name);
  std::vector<std::wstring> expected = kValueOrder;
  // The names taken from the map come out sorted, so the expected list has to be sorted too.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(entry->at(L"UninstallParam"), W(DelRegKeyEntry(kThisKey)));
}

struct LengthCase {
  std::size_t length;  // of the journal once the "-delRegKey=" entry is appended
  bool inFile;
};

TEST_F(RegisterUninstallerTest, ALongJournalGoesToTheParameterFile) {
  // The limit counts the journal with the key's entry already appended: 1023 characters still fit
  // in the registry value, 1024 go to the file.
  for (const LengthCase& c : {LengthCase{1023, false}, LengthCase{1024, true}, LengthCase{2000, true}}) {
    SCOPED_TRACE(c.length);
    State().ResetForTesting();
    State().m_installDir = dir.Path16();
    SetJournalLengthAfterRegistration(c.length);
    // Taken before Register runs, since afterwards the state holds only the "-paramFile=" entry
    // when the file is used.
    const std::u16string journal = Journal() + DelRegKeyEntry(kThisKey);
    ASSERT_EQ(journal.size(), c.length);
    DeleteFileW(ParamFilePath().c_str());
    out.Clear();
    {
      RegisterCompleteUninstaller registration(prompt, sharedCalls);
      EXPECT_EQ(Register(registration), std::nullopt);
      EXPECT_EQ(registration.ParamFile() != nullptr, c.inFile);
      registration.Commit();
    }
    const std::optional<Values> entry = Entry();
    ASSERT_TRUE(entry.has_value());
    if (!c.inFile) {
      EXPECT_EQ(Output(), u"Registering uninstaller\n");
      EXPECT_EQ(entry->at(L"UninstallParam"), W(journal));
      EXPECT_EQ(Journal(), journal);
      EXPECT_EQ(GetFileAttributesW(ParamFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
      continue;
    }
    const std::u16string path = U(ParamFilePath());
    EXPECT_EQ(Output(), u"Installing file \"" + path + u"\"\nRegistering uninstaller\n");
    // The file names itself once, at its end; the value and the journal hold only the file.
    EXPECT_EQ(testing::ReadTestFile(ParamFilePath()), Utf16Bytes(journal + u" \"-delFile=" + path + u"\""));
    const DWORD attributes = GetFileAttributesW(ParamFilePath().c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(entry->at(L"UninstallParam"), L" \"-paramFile=" + ParamFilePath() + L"\"");
    EXPECT_EQ(Journal(), u" \"-paramFile=" + path + u"\"");
    // Back to plain attributes, so that the next round deletes and writes an ordinary file at the
    // same path.
    SetFileAttributesW(ParamFilePath().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

struct FailureCase {
  const char* name;
  bool force;
  bool interactive;
  std::uint8_t abortOnWarnings;
  int answer;
  bool asked;
  std::optional<std::uint32_t> exitCode;
  std::u16string_view after;  // the lines after the failure's own line
};

TEST_F(RegisterUninstallerTest, AFailedValueIsPassedOverOrEndsTheRun) {
  const FailureCase cases[] = {
      {"answered Yes", false, true, 0, kIdYes, true, std::nullopt, u""},
      {"answered No", false, true, 0, kIdNo, true, exit_code::kUninstallerNotRegistered, u"Aborting...\n\n"},
      {"unattended", false, false, 0, 0, false, exit_code::kUninstallerNotRegistered,
       u"Note: Use the -force parameter to continue despite failure\nAborting...\n\n"},
      {"unattended with -abortOnWarning", false, false, 1, 0, false, exit_code::kUninstallerNotRegistered,
       u"Aborting...\n\n"},
      {"-force", true, false, 0, 0, false, std::nullopt, u""},
      {"-force, interactive", true, true, 0, kIdNo, false, std::nullopt, u""},
  };
  // Publisher is the second value written, so exactly one value, DisplayName, precedes the
  // failure. The setting sits in the fixture's calls, not in the state, and so holds for all the
  // cases.
  calls.registry.failValueName = L"Publisher";
  calls.registry.failValueError = ERROR_ACCESS_DENIED;
  const std::u16string description = SetValueDenied();
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    State().ResetForTesting();
    State().m_installDir = dir.Path16();
    State().m_force = c.force;
    State().m_interactive = c.interactive;
    State().m_abortOnWarnings = c.abortOnWarnings;
    // Must come before the answer is set: it empties the list of prompts shown and puts the answer
    // back to its default too.
    prompts = {};
    prompts.answer = c.answer;
    out.Clear();
    {
      ProbeRegistration registration(prompt, sharedCalls, false);
      EXPECT_EQ(Register(registration), c.exitCode);
      // True although a value failed, and even when the run ended: the key exists by then, and the
      // rollback checked after the scope has something to remove.
      EXPECT_TRUE(registration.Registered());
      EXPECT_EQ(registration.hookCalls, 0);
      // A missing exit code means the failure was passed over, by "-force" or by Yes; it is then
      // printed as a warning and recorded in m_warnings. An ending run prints ERROR and leaves
      // m_warnings at 0.
      const bool warning = !c.exitCode.has_value();
      EXPECT_EQ(Output(), u"Probing\n" + std::u16string(warning ? u"Warning: " : u"ERROR: ") +
                              u"Registering uninstaller failed: " + description + u"\n" + std::u16string(c.after));
      EXPECT_EQ(State().m_warnings, warning ? exit_code::kWarningErrorsIgnored : 0u);
      if (c.asked) {
        // The message box needs a full sentence, while the system's text may or may not end in a
        // full stop; one is added only if it is missing.
        const std::u16string sentence = description.ends_with(u'.') ? description : description + u".";
        EXPECT_EQ(prompts.shown,
                  (std::vector<std::pair<std::uint32_t, std::u16string>>{
                      {kMbYesNo | kMbIconWarning, u"Registering uninstaller failed.\n" + sentence +
                                                      u"\n\nDo you want to continue with the installation anyway?"}}));
      } else {
        EXPECT_TRUE(prompts.shown.empty());
      }
      // DisplayName stays; nothing after the failed value is written.
      EXPECT_EQ(Entry(), (Values{{L"DisplayName", L"Halvern Kesto-9.67-69 (remove only)"}}));
      // Drops the lines checked above, so that only what the destructor prints is left to compare
      // after the scope.
      out.Clear();
    }
    // A later failure of the installation takes the entry away again.
    EXPECT_EQ(Output(), u"Rollback: Unregistering previously registered uninstaller\n");
    EXPECT_EQ(Entry(), std::nullopt);
  }
}

TEST_F(RegisterUninstallerTest, HookAndAlwaysParamFileSlots) {
  State().m_installDir = dir.Path16();
  {
    ProbeRegistration registration(prompt, sharedCalls, true);
    EXPECT_EQ(Register(registration), std::nullopt);
    EXPECT_EQ(registration.hookCalls, 1);
    // A short journal, but the variant wants the file.
    ASSERT_NE(registration.ParamFile(), nullptr);
    EXPECT_EQ(Entry()->at(L"UninstallParam"), L" \"-paramFile=" + ParamFilePath() + L"\"");
    registration.Commit();
  }
  // The file is installed before the progress line is printed: the value written to the registry
  // names the file, so the file has to be there first.
  EXPECT_EQ(Output(), u"Installing file \"" + U(ParamFilePath()) + u"\"\nProbing\n");
  EXPECT_EQ(testing::ReadTestFile(ParamFilePath()),
            Utf16Bytes(DelRegKeyEntry(kThisKey) + u" \"-delFile=" + U(ParamFilePath()) + u"\""));
}

struct RollbackCase {
  const char* name;
  bool commit;
  bool noRollback;
};

TEST_F(RegisterUninstallerTest, RollbackRemovesTheKeyThenTheParameterFile) {
  for (const RollbackCase& c :
       {RollbackCase{"uncommitted", false, false}, RollbackCase{"committed", true, false},
        RollbackCase{"-noRollback", false, true}}) {
    SCOPED_TRACE(c.name);
    State().ResetForTesting();
    State().m_installDir = dir.Path16();
    State().m_noRollback = c.noRollback;
    // Well over the limit of 1023, so each case has a parameter file to roll back as well as a
    // key.
    SetJournalLengthAfterRegistration(2000);
    calls.registry.keysDeleted.clear();
    {
      RegisterCompleteUninstaller registration(prompt, sharedCalls);
      EXPECT_EQ(Register(registration), std::nullopt);
      ASSERT_NE(registration.ParamFile(), nullptr);
      if (c.commit) registration.Commit();
      // Still inside the scope, so that the output compared below comes from the destructor alone.
      out.Clear();
    }
    const bool rolledBack = !c.commit && !c.noRollback;
    if (rolledBack) {
      EXPECT_EQ(Output(), u"Rollback: Unregistering previously registered uninstaller\n"
                          u"Rollback: Removing previously created file \"" +
                              U(ParamFilePath()) + u"\"\n");
      EXPECT_EQ(Entry(), std::nullopt);
      EXPECT_EQ(GetFileAttributesW(ParamFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(calls.registry.keysDeleted.size(), 2u);  // before writing, and the rollback
    } else {
      EXPECT_EQ(Output(), u"");
      EXPECT_TRUE(Entry().has_value());
      EXPECT_NE(GetFileAttributesW(ParamFilePath().c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(calls.registry.keysDeleted.size(), 1u);
      // These two cases leave file and key behind; both are removed by hand so that the next round
      // starts from nothing.
      SetFileAttributesW(ParamFilePath().c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(ParamFilePath().c_str());
      RegDeleteKeyW(sandbox.Key(), W(kThisKey).c_str());
    }
  }
}

TEST_F(RegisterUninstallerTest, AFailedRollbackIsReportedOnTheConsole) {
  State().m_installDir = dir.Path16();
  {
    RegisterCompleteUninstaller registration(prompt, sharedCalls);
    EXPECT_EQ(Register(registration), std::nullopt);
    // A key with a subkey cannot be deleted by itself.
    HKEY child = nullptr;
    // The subkey makes the destructor's RegDeleteKey fail with "access denied". The failure has to
    // surface as a printed line, because a destructor cannot pass it on, and the entry stays in
    // place.
    ASSERT_EQ(RegCreateKeyExW(sandbox.Key(), (W(kThisKey) + L"\\Child").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &child, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(child);
    out.Clear();
  }
  EXPECT_EQ(Output(), u"Rollback: Unregistering previously registered uninstaller\n"
                      u"Rollback: Unregistering uninstaller failed: " +
                          std::u16string(DescribeErrorWithCode(kErrorKindWindows, ERROR_ACCESS_DENIED, u"RegDeleteKey()")
                                             .view()) +
                          u"\n");
  EXPECT_TRUE(Entry().has_value());
}

TEST_F(RegisterUninstallerTest, UnderWow64TheEntryIsInThe32BitView) {
  calls.registry.underWow64 = true;
  State().m_installDir = dir.Path16();
  {
    RegisterCompleteUninstaller registration(prompt, sharedCalls);
    EXPECT_EQ(Register(registration), std::nullopt);
  }
  // One create call per value: the key is opened anew for each of the nine, so each of those calls
  // needs the view bit, not just the first.
  ASSERT_EQ(calls.registry.redirectedCreateAccess.size(), kValueOrder.size());
  for (REGSAM access : calls.registry.redirectedCreateAccess) EXPECT_EQ(access & KEY_WOW64_32KEY, KEY_WOW64_32KEY);
  const std::wstring path = std::wstring(kUninstallRootW) + W(kThisKey);
  // The first deletion comes before writing, the second is the rollback of the uncommitted
  // registration. Both need the same view as the writes; in another view the rollback would miss
  // the key and leave the entry behind.
  EXPECT_EQ(calls.registry.keysDeleted,
            (std::vector<std::pair<std::wstring, REGSAM>>{{path, KEY_WOW64_32KEY}, {path, KEY_WOW64_32KEY}}));
  EXPECT_EQ(Entry(), std::nullopt);
}

// The system's key deletion: RegDeleteKeyExW with view bits (the 64-bit view is this process's own),
// RegDeleteKeyW without them.
TEST(RegistryCallsDeleteKey, DeletesInTheGivenView) {
  // Uses the real system calls on a real key, unlike the tests above, whose registry calls are
  // redirected and recorded.
  testing::RegistrySandbox sandbox;
  const ZARoz::RegistryCalls& calls = ZARoz::RegistryCalls::System();
  for (REGSAM view : {REGSAM{0}, static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
    SCOPED_TRACE(view);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(sandbox.Key(), L"Doomed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Windows removes a deleted key only once its last handle is closed, so none may be open here.
    RegCloseKey(key);
    EXPECT_EQ(calls.DeleteKey(sandbox.Key(), L"Doomed", view), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(sandbox.Key(), L"Doomed", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Deleting a missing key reports "file not found" in both views. That is the normal result
    // when there was no earlier entry to replace, so it has to be distinguishable from a real
    // failure.
    EXPECT_EQ(calls.DeleteKey(sandbox.Key(), L"Doomed", view), ERROR_FILE_NOT_FOUND);
  }
}

}  // namespace
}  // namespace kesto
