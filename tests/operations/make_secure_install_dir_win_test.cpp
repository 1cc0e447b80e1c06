// The secured installation directory with the check's answers and the security calls given by the
// test (Wine keeps no access lists): what is printed and asked for each finding, the directory
// created or not, and the order of the attempts to secure an existing directory.
#include "operations/make_secure_install_dir_win.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/operations_fixture_win.h"
#include "driver/message_flags.h"
#include "driver/run_exit.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

class TestSecurityCalls : public SecureInstallDirCalls {
 public:
  bool FileSystemFlags(std::u16string_view, DWORD& flags) const override {
    flags = fileSystemFlags;
    return flagsKnown;
  }
  InstallDirAnalysis Analyze(std::u16string_view path, bool excludeTarget) const override {
    analysed.emplace_back(path);
    excluded.push_back(excludeTarget);
    return analysis;
  }
  DWORD SetSecurity(LPCWSTR, SECURITY_INFORMATION info, PSID owner, PACL dacl) const override {
    EXPECT_EQ(owner != nullptr, (info & OWNER_SECURITY_INFORMATION) != 0);
    EXPECT_EQ(dacl != nullptr, (info & DACL_SECURITY_INFORMATION) != 0);
    if (owner != nullptr) {
      EXPECT_EQ(Sid(owner), AdministratorsSid());
    }
    const std::size_t call = calls.size();
    calls.push_back(info);
    return call < results.size() ? results[call] : ERROR_SUCCESS;
  }
  DWORD ReadOwner(LPCWSTR, Sid& found) const override {
    ++ownerReads;
    found = owner;
    return ERROR_SUCCESS;
  }
  bool EnableTakeOwnership() const override {
    ++privilegeHolds;
    return true;
  }
  void ReleaseTakeOwnership() const override { --privilegeHolds; }

  DWORD fileSystemFlags = FILE_PERSISTENT_ACLS;
  bool flagsKnown = true;
  InstallDirAnalysis analysis;
  std::vector<DWORD> results;  // of the SetSecurity calls in turn; then success
  Sid owner = AdministratorsSid();
  mutable std::vector<std::u16string> analysed;
  mutable std::vector<bool> excluded;  // whether the directory itself was left out of each analysis
  mutable std::vector<SECURITY_INFORMATION> calls;
  mutable int ownerReads = 0;
  mutable int privilegeHolds = 0;
};

constexpr SECURITY_INFORMATION kOwner = OWNER_SECURITY_INFORMATION;
constexpr SECURITY_INFORMATION kList = DACL_SECURITY_INFORMATION;

const std::u16string kPrincipals =
    u"The following is a list of principals with unauthorized rename access:\n  BUILTIN\\Users: C:\\\n";
const std::u16string kNote = u"Note: Use the -force parameter to continue despite failure\nAborting...\n\n";

class SecureDirectory : public testing::OperationsTest {
 protected:
  // The exit code of the SilentExit that ended the construction, or 0.
  std::uint32_t Make(const std::wstring& path, std::uint32_t options) {
    try {
      made = std::make_unique<MakeSecureInstallDir>(U16(path), options, prompt, security, sharedCalls);
    } catch (const SilentExit& exit) {
      return exit.exitCode;
    }
    return 0;
  }
  std::u16string CheckLine(const std::wstring& path) const {
    return u"Checking security setting for installation directory \"" + U16(path) + u"\"\n";
  }
  bool Exists(const std::wstring& path) const { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  TestSecurityCalls security;
  std::unique_ptr<MakeSecureInstallDir> made;
};

TEST_F(SecureDirectory, FileSystemWithoutAccessListsEndsTheRunBeforeAnyAnalysis) {
  security.fileSystemFlags = 0;
  const std::wstring path = dir.Join(L"Kesto");
  EXPECT_EQ(Make(path, kDirDefaultOptions), 108u);
  EXPECT_EQ(Output(), CheckLine(path) +
                          u"ERROR: Installation directory is insecure: Access control is not supported by the "
                          u"underlying file system.\n" +
                          kNote);
  EXPECT_TRUE(security.analysed.empty());
  EXPECT_FALSE(Exists(path));
}

TEST_F(SecureDirectory, SecureParentsGiveANewDirectoryWithTheList) {
  const std::wstring path = dir.Join(L"Kesto");
  EXPECT_EQ(Make(path, kDirDefaultOptions), 0u);
  EXPECT_EQ(Output(), CheckLine(path) + u"Creating directory \"" + U16(path) + u"\"\n");
  EXPECT_EQ(security.analysed, std::vector<std::u16string>{U16(path)});
  EXPECT_EQ(security.excluded, std::vector<bool>{true});
  EXPECT_TRUE(Exists(path));
  EXPECT_TRUE(security.calls.empty());  // created with the list: nothing to secure
  EXPECT_EQ(Journal(), u" \"-delDir=" + U16(path) + u"\"");
  made.reset();  // not committed: rolled back
  EXPECT_FALSE(Exists(path));
}

TEST_F(SecureDirectory, InsecureParentsArePrintedAndPassedOverByForce) {
  State().m_force = true;
  security.analysis = {InstallDirAnalysis::kInsecure, ncstring(kPrincipals), ncstring()};
  const std::wstring path = dir.Join(L"Kesto");
  EXPECT_EQ(Make(path, kDirDefaultOptions), 0u);
  EXPECT_EQ(Output(), CheckLine(path) + kPrincipals +
                          u"Warning: Installation directory is insecure: Access control on existing parent "
                          u"directories allows unauthorized rename access.\nCreating directory \"" +
                          U16(path) + u"\"\n");
  EXPECT_TRUE(Exists(path));
  made->Commit();
}

TEST_F(SecureDirectory, CheckOnlyAsksToInstallAnywayAndMakesNothing) {
  State().m_interactive = true;
  prompts.answer = kIdYes;
  security.analysis = {InstallDirAnalysis::kPossiblyInsecure, ncstring(),
                       ncstring(u"The following is of errors encountered during the security check:\n  x\n")};
  const std::wstring path = dir.Join(L"Kesto");
  EXPECT_EQ(Make(path, kDirDefaultOptions | kDirCheckOnly), 0u);
  EXPECT_EQ(Output(), CheckLine(path) + u"The following is of errors encountered during the security check:\n  x\n");
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].first, kSecurityPromptFlags);
  EXPECT_EQ(prompts.shown[0].second,
            std::u16string(InsecureParentsPrompt(U16(path), InsecureParentsMessage(true), true).view()));
  EXPECT_EQ(made->AcceptedFindings(), kDirAcceptedInsecure);
  EXPECT_FALSE(Exists(path));
  // Refused in the dialog: the run's end, still without lines.
  out.Clear();
  prompts.answer = kIdNo;
  EXPECT_EQ(Make(path, kDirDefaultOptions | kDirCheckOnly), 108u);
  EXPECT_EQ(Output(), CheckLine(path) + u"The following is of errors encountered during the security check:\n  x\n");
}

struct SecuringCase {
  const char* name;
  std::vector<DWORD> results;  // of the attempts in turn
  bool ownerIsAdministrators;  // what reading the owner finds
  // Expected:
  std::vector<SECURITY_INFORMATION> attempts;
  int ownerReads;
  DWORD error;  // 0: secured
};

class SecuringExisting : public SecureDirectory, public ::testing::WithParamInterface<SecuringCase> {};

TEST_P(SecuringExisting, TriesOwnerAndListInTurn) {
  const SecuringCase& c = GetParam();
  security.results = c.results;
  security.owner = c.ownerIsAdministrators ? AdministratorsSid() : EveryoneSid();
  const std::wstring path = dir.Join(L"Existing");
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  const std::uint32_t exitCode = Make(path, kDirDefaultOptions);
  EXPECT_EQ(security.calls, c.attempts);
  EXPECT_EQ(security.ownerReads, c.ownerReads);
  EXPECT_EQ(security.privilegeHolds, 0);
  std::u16string expected = CheckLine(path) + u"Creating directory \"" + U16(path) +
                            u"\"\nCreating directory skipped: The specified directory already exists.\n" +
                            u"Securing existing installation directory \"" + U16(path) + u"\"\n";
  if (c.error != 0) {
    expected += u"ERROR: Securing existing installation directory failed: " +
                std::u16string(WinApiError(c.error, u"SetNamedSecurityInfo()").Description()) + u"\n" + kNote;
  }
  EXPECT_EQ(Output(), expected);
  EXPECT_EQ(exitCode, c.error == 0 ? 0u : 108u);
  // An existing directory is never removed by rollback.
  made.reset();
  EXPECT_TRUE(Exists(path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecuringExisting,
    ::testing::ValuesIn(std::vector<SecuringCase>{
        {"AtOnce", {}, true, {kOwner | kList}, 0, 0},
        {"OwnerThenList", {ERROR_ACCESS_DENIED}, true, {kOwner | kList, kOwner, kList}, 0, 0},
        {"ListThenOwner", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0, 0}, true,
         {kOwner | kList, kOwner, kList, kOwner}, 0, 0},
        {"ListSetOwnerAlreadyTrusted", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0, ERROR_INVALID_OWNER}, true,
         {kOwner | kList, kOwner, kList, kOwner}, 1, 0},
        {"ListSetOwnerUntrusted", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0, ERROR_INVALID_OWNER}, false,
         {kOwner | kList, kOwner, kList, kOwner}, 1, ERROR_INVALID_OWNER},
        {"NothingSet", {ERROR_PRIVILEGE_NOT_HELD, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}, true,
         {kOwner | kList, kOwner, kList}, 0, ERROR_PRIVILEGE_NOT_HELD},
        {"OwnerSetListRefused", {ERROR_ACCESS_DENIED, 0, ERROR_INVALID_ACL}, true, {kOwner | kList, kOwner, kList}, 0,
         ERROR_INVALID_ACL},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SecureDirectory, ExistingDirectoryIsNotSecuredWithoutTheOption) {
  const std::wstring path = dir.Join(L"Existing");
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  security.analysis.verdict = InstallDirAnalysis::kSecure;
  EXPECT_EQ(Make(path, 0), 0u);
  EXPECT_EQ(security.excluded, std::vector<bool>{false});
  EXPECT_TRUE(security.calls.empty());
}

}  // namespace
}  // namespace kesto
