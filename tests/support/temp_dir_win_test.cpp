/*
 * Checks how CreateTempDir picks a base and a name for a new directory. It tries the temporary,
 * the profile and the Windows directory in that order, drawing names from one seeded random
 * sequence. StageCalls replaces the system's side: its bases lie in a scratch directory, its seed
 * is fixed and its stages fail on demand, so a test can work out beforehand which path must
 * result. The last test runs on the real system directories.
 */
#include "support/temp_dir_win.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "security/secure_temp_dir_win.h"
#include "support/error_text.h"
#include "support/exceptions.h"
#include "support/file_names.h"
#include "support/file_system_win.h"

namespace kesto {
namespace {

using testing::ScratchDir;

// Three bases in a scratch directory; each stage can be made to fail, directories can be made to
// exist already, and the seed is fixed.
class StageCalls : public TempDirCalls {
 public:
  // Makes the three bases, since the code under test creates only the last path component. The
  // scratch directory is held by reference and must outlive this object, so the tests declare it
  // first.
  explicit StageCalls(const ScratchDir& dir) : m_dir(dir) {
    for (const wchar_t* base : {L"temp", L"profile", L"windows"}) CreateDirectoryW(dir.Join(base).c_str(), nullptr);
  }
  // Ends in a backslash, as the system's temporary path does, while the other two bases do not.
  // The expected paths have exactly one separator in either case.
  ncstring TempDirectory() const override {
    if (failTemp) throw WinApiError(ERROR_ACCESS_DENIED, u"TryGetTempPath, line 712: GetTempPath2W");
    return ncstring(m_dir.Join16(L"temp")) + u"\\";
  }
  ncstring UserProfileDirectory() const override {
    if (failProfile) throw WinApiError(ERROR_INVALID_HANDLE, u"OpenProcessToken()");
    return ncstring(m_dir.Join16(L"profile"));
  }
  ncstring WindowsDirectory() const override {
    if (failWindows) throw WinApiError(ERROR_NOT_ENOUGH_MEMORY, u"GetWindowsDirectory()");
    return ncstring(m_dir.Join16(L"windows"));
  }
  // Records the attempt before any refusal, so attempts also counts the ones that fail. What is
  // not refused goes to the real implementation and creates a directory on disk, which is how
  // collisions arise.
  DWORD MakeDirectory(const ncstring& path, SECURITY_ATTRIBUTES* security) const override {
    attempts.push_back(std::u16string(path.view()));
    if (security != nullptr) {
      LPWSTR text = nullptr;
      // The descriptor is kept as text because that can be compared with a literal. The system
      // allocates the string, and LocalFree must release it.
      if (ConvertSecurityDescriptorToStringSecurityDescriptorW(security->lpSecurityDescriptor, SDDL_REVISION_1,
                                                               DACL_SECURITY_INFORMATION, &text, nullptr)) {
        securities.push_back(std::wstring(text) + (security->bInheritHandle ? L" inherit" : L""));
        LocalFree(text);
      }
    } else {
      // An entry for calls without security attributes too, so that an index in securities matches
      // the one in attempts.
      securities.push_back(L"none");
    }
    // Refuses by path prefix and without touching the disk, which makes a base look unwritable
    // whatever rights the test runs with.
    if (readOnlyBase != nullptr && path.starts_with(m_dir.Join16(readOnlyBase))) return ERROR_ACCESS_DENIED;
    return TempDirCalls::MakeDirectory(path, security);
  }
  std::uint32_t Seed() const override { return seed; }

  bool failTemp = false;
  bool failProfile = false;
  bool failWindows = false;
  const wchar_t* readOnlyBase = nullptr;
  std::uint32_t seed = 12345;
  // Mutable, as the overrides that fill it are const.
  mutable std::vector<std::u16string> attempts;
  mutable std::vector<std::wstring> securities;  // the DACLs passed, as SDDL

 private:
  const ScratchDir& m_dir;
};

// The names the generator gives for the seed, in order.
std::vector<ncstring> ExpectedNames(std::uint32_t seed, int count) {
  // Must mirror the code under test: the same generator type, the same seed and one draw per name.
  // A change to the way names are drawn there has to be repeated here.
  std::mt19937 generator(seed);
  std::vector<ncstring> names;
  for (int i = 0; i < count; ++i) names.push_back(TempDirName(u"Halvern-", static_cast<std::uint32_t>(generator())));
  return names;
}

TEST(CreateTempDir, CreatesInTheTemporaryDirectory) {
  ScratchDir dir;
  StageCalls calls(dir);
  const ncstring path = CreateTempDir(nullptr, u"Halvern-", calls);
  EXPECT_EQ(path, dir.Join16(L"temp") + u"\\" + ExpectedNames(12345, 1)[0]);
  EXPECT_TRUE(IsDirectory(path.view()));
  EXPECT_EQ(calls.attempts.size(), 1u);
}

// names[0] to names[5] are taken, so the seventh attempt, with names[6], is the first to succeed.
// This is the last try that the stage allows.
TEST(CreateTempDir, SixCollisionsThenTheSeventhName) {
  ScratchDir dir;
  StageCalls calls(dir);
  const std::vector<ncstring> names = ExpectedNames(calls.seed, 8);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(CreateDirectoryW((dir.Join(L"temp") + L"\\" + std::wstring(names[i].begin(), names[i].end())).c_str(),
                                 nullptr));
  }
  const ncstring path = CreateTempDir(nullptr, u"Halvern-", calls);
  EXPECT_EQ(path, dir.Join16(L"temp") + u"\\" + names[6]);
  EXPECT_EQ(calls.attempts.size(), 7u);
}

// With names[0] to names[6] taken, the temporary directory is given up after seven attempts. The
// profile stage goes on with names[7] and does not start again at names[0], so the eighth attempt
// succeeds.
TEST(CreateTempDir, ASeventhCollisionEndsTheStageAndTheNextContinuesTheSequence) {
  ScratchDir dir;
  StageCalls calls(dir);
  const std::vector<ncstring> names = ExpectedNames(calls.seed, 8);
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(CreateDirectoryW((dir.Join(L"temp") + L"\\" + std::wstring(names[i].begin(), names[i].end())).c_str(),
                                 nullptr));
  }
  const ncstring path = CreateTempDir(nullptr, u"Halvern-", calls);
  EXPECT_EQ(path, dir.Join16(L"profile") + u"\\" + names[7]);
  EXPECT_EQ(calls.attempts.size(), 8u);
}

TEST(CreateTempDir, AnUnwritableTemporaryDirectoryFallsBackSilently) {
  ScratchDir dir;
  StageCalls calls(dir);
  calls.readOnlyBase = L"temp";
  const ncstring path = CreateTempDir(nullptr, u"Halvern-", calls);
  // The refused attempt used up names[0], so the profile directory gets names[1].
  EXPECT_EQ(path, dir.Join16(L"profile") + u"\\" + ExpectedNames(calls.seed, 2)[1]);
  EXPECT_EQ(calls.attempts.size(), 2u);  // access denied is not retried
}

// The first two stages fail while looking up their base, before a name is drawn; the Windows stage
// therefore uses the first name of the sequence. The message has a heading and then one line per
// stage in the order tried, with no line break at the end.
TEST(CreateTempDir, EveryStageFailingGivesOneLinePerStage) {
  ScratchDir dir;
  StageCalls calls(dir);
  calls.failTemp = true;
  calls.failProfile = true;
  calls.readOnlyBase = L"windows";
  try {
    CreateTempDir(nullptr, u"Halvern-", calls);
    FAIL();
  } catch (const WStrException& e) {
    const ncstring windowsPath = dir.Join16(L"windows") + u"\\" + ExpectedNames(calls.seed, 1)[0];
    EXPECT_EQ(e.Description(),
              u"Could not create temporary directory:\r\n"
              u"TryTempDir: TryGetTempPath, line 712: GetTempPath2W: Windows error 5: " +
                  DescribeError(kErrorKindWindows, 5) +
                  u"\r\n"
                  u"TryUserDir: OpenProcessToken(): Windows error 6: " +
                  DescribeError(kErrorKindWindows, 6) +
                  u"\r\n"
                  u"TryWinDir: CreateDirectory(\"" +
                  windowsPath + u"\"): Windows error 5: " + DescribeError(kErrorKindWindows, 5));
  }
}

TEST(CreateTempDir, SecurityAttributesArePassedOn) {
  ScratchDir dir;
  StageCalls calls(dir);
  const ncstring path = CreateSecureTempDir(u"Halvern-", calls);
  EXPECT_TRUE(IsDirectory(path.view()));
  ASSERT_EQ(calls.securities.size(), 1u);
  // D:P is a protected DACL, which takes no entries from the parent directory. Its three entries
  // give full access, inherited by files and subdirectories, to the creator owner, the
  // administrators and the local system. No " inherit" follows, so the handle must not be
  // inheritable.
  EXPECT_EQ(calls.securities[0], L"D:P(A;OICI;FA;;;CO)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
  CreateTempDir(nullptr, u"Halvern-", calls);
  // Index 1 is the first attempt of the second call, which passes no attributes.
  EXPECT_EQ(calls.securities[1], L"none");
}

TEST(CreateTempDir, TheSystemsStages) {
  // The real bases: the temporary directory first.
  const ncstring path = CreateTempDir(nullptr, u"kesto-test-");
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  // Only the prefix can be checked, because the real seed is not known here.
  EXPECT_TRUE(path.starts_with(std::u16string_view(reinterpret_cast<const char16_t*>(temp))));
  EXPECT_TRUE(IsDirectory(path.view()));
  // This directory is outside any scratch directory, so the test removes it itself.
  EXPECT_TRUE(RemoveDirectoryW(reinterpret_cast<const wchar_t*>(path.c_str())));

  // The profile and Windows directories as the system gives them.
  const TempDirCalls& system = TempDirCalls::System();
  const ncstring profile = system.UserProfileDirectory();
  EXPECT_TRUE(IsDirectory(profile.view())) << ToUtf8ForTest(profile.view());
  // A length that counted the terminator would leave a null as the last character of the path.
  EXPECT_FALSE(profile.ends_with(u'\0'));
  const ncstring windows = system.WindowsDirectory();
  EXPECT_TRUE(IsDirectory(windows.view()));
}

}  // namespace
}  // namespace kesto
