// The secured installation directory with the check's answers and the security calls given by the
// test (Wine keeps no access lists): what is printed and asked for each finding, the directory
// created or not, and the order of the attempts to secure an existing directory.
#include "operations/make_secure_install_dir_win.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/operations_fixture_win.h"
#include "common/text_printers.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "security/path_hijack_win.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// The system's answers about the file system (real directories in the test's folder), but the
// check's analysis, the folders of the system, the links and everything about access lists are the
// test's: Wine keeps none, and reads back a list made up from the Unix file mode.
class TestSecurityCalls : public SecureInstallDirCalls {
 public:
  bool FileSystemFlags(std::u16string_view, DWORD& flags) const override {
    flags = fileSystemFlags;
    return flagsKnown;
  }
  InstallDirAnalysis Analyze(std::u16string_view path, bool excludeTarget) const override {
    analysed.emplace_back(path);
    excluded.push_back(excludeTarget);
    if (duringAnalysis) duringAnalysis();
    return analysis;
  }
  InstallDirLevel LookAt(std::u16string_view level) const override {
    const auto link = links.find(std::u16string(level));
    if (link == links.end()) return SecureInstallDirCalls::LookAt(level);
    InstallDirLevel state;
    state.exists = true;
    state.isLink = true;
    state.finalPath = link->second;
    return state;
  }
  SystemFolders SystemFoldersOfMachine() const override { return systemFolders; }
  DWORD SetSecurity(HANDLE, SECURITY_INFORMATION info, PSID owner, PACL dacl) const override {
    EXPECT_EQ(owner != nullptr, (info & OWNER_SECURITY_INFORMATION) != 0);
    EXPECT_EQ(dacl != nullptr, (info & DACL_SECURITY_INFORMATION) != 0);
    if (owner != nullptr) {
      EXPECT_EQ(Sid(owner), AdministratorsSid());
    }
    const std::size_t call = calls.size();
    calls.push_back(info);
    return call < results.size() ? results[call] : ERROR_SUCCESS;
  }
  DWORD ReadSecurity(HANDLE, ReadBackSecurity& security) const override {
    ++reads;
    security.owner = owner;
    security.hasDacl = true;
    security.sids = readBack;
    security.aces.clear();
    for (const Sid& sid : security.sids) security.aces.push_back({0, 0, readBackMask, sid.Ptr()});
    return ERROR_SUCCESS;
  }
  PathHijack::Trust Trust() const override {
    PathHijack::Trust trust;
    trust.sids = {LocalSystemSid(), AdministratorsSid()};
    return trust;
  }
  bool EnableTakeOwnership() const override {
    ++privilegeHolds;
    return true;
  }
  void ReleaseTakeOwnership() const override { --privilegeHolds; }

  DWORD fileSystemFlags = FILE_PERSISTENT_ACLS;
  bool flagsKnown = true;
  InstallDirAnalysis analysis;
  std::function<void()> duringAnalysis;
  std::map<std::u16string, std::u16string> links;  // level -> where it leads
  SystemFolders systemFolders;
  std::vector<DWORD> results;  // of the SetSecurity calls in turn; then success
  // What reading back finds: the owner, and entries granting readBackMask to each SID.
  Sid owner = AdministratorsSid();
  std::vector<Sid> readBack = {LocalSystemSid(), AdministratorsSid(), AuthenticatedUsersSid()};
  std::uint32_t readBackMask = 0x1200A9;
  mutable std::vector<std::u16string> analysed;
  mutable std::vector<bool> excluded;  // whether the directory itself was left out of each analysis
  mutable std::vector<SECURITY_INFORMATION> calls;
  mutable int reads = 0;
  mutable int privilegeHolds = 0;
};

constexpr SECURITY_INFORMATION kOwner = OWNER_SECURITY_INFORMATION;
// The list protected: what the parents let inherit does not flow back in.
constexpr SECURITY_INFORMATION kList = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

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
  static bool Exists(const std::wstring& path) { return testing::Exists(path); }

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
  EXPECT_EQ(security.reads, 1);         // but read back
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
  int reads;    // of the security, the read-back's included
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
  EXPECT_EQ(security.reads, c.reads);
  EXPECT_EQ(security.privilegeHolds, 0);
  std::u16string expected = CheckLine(path) + u"Creating directory \"" + U16(path) +
                            u"\"\nCreating directory skipped: The specified directory already exists.\n" +
                            u"Securing existing installation directory \"" + U16(path) + u"\"\n";
  if (c.error != 0) {
    expected += u"ERROR: Securing existing installation directory failed: " +
                std::u16string(WinApiError(c.error, u"SetSecurityInfo()").Description()) + u"\n" + kNote;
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
        {"AtOnce", {}, true, {kOwner | kList}, 1, 0},
        {"OwnerThenList", {ERROR_ACCESS_DENIED}, true, {kOwner | kList, kOwner, kList}, 1, 0},
        {"ListThenOwner", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0, 0}, true,
         {kOwner | kList, kOwner, kList, kOwner}, 1, 0},
        {"ListSetOwnerAlreadyTrusted", {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0, ERROR_INVALID_OWNER}, true,
         {kOwner | kList, kOwner, kList, kOwner}, 2, 0},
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

// The list read back is what counts: one that lets others change the directory (here the "Modify"
// of Authenticated Users that a drive root lets inherit) ends the run with 108, for a directory
// just made as for one taken over; "-force" passes it over as a warning.
TEST_F(SecureDirectory, AListReadBackThatLetsOthersChangeTheDirectoryIsRefused) {
  security.readBack = {AuthenticatedUsersSid()};
  security.readBackMask = 0x1301BF;  // Modify
  const std::u16string finding =
      u"The security read back lets principals other than the trusted ones change the directory: " +
      std::u16string(PathHijack::PrincipalName(AuthenticatedUsersSid()).view());
  const std::wstring created = dir.Join(L"Kesto");
  EXPECT_EQ(Make(created, kDirDefaultOptions), 108u);
  EXPECT_EQ(Output(), CheckLine(created) + u"Creating directory \"" + U16(created) + u"\"\nERROR: Securing installation "
                      u"directory failed: " + finding + u"\n" + kNote +
                      u"Rollback: Removing previously created directory \"" + U16(created) + u"\"\n");
  EXPECT_FALSE(Exists(created));  // rolled back

  out.Clear();
  const std::wstring existing = dir.Join(L"Existing");
  ASSERT_TRUE(CreateDirectoryW(existing.c_str(), nullptr));
  State().m_force = true;
  EXPECT_EQ(Make(existing, kDirDefaultOptions), 0u);
  EXPECT_EQ(security.calls, std::vector<SECURITY_INFORMATION>{kOwner | kList});
  EXPECT_NE(Output().find(u"Warning: Securing existing installation directory failed: " + finding + u"\n"),
            std::u16string::npos)
      << ToUtf8ForTest(Output());
}

// A directory that is a link is never installed into, even with "-force": securing it would take
// over what it leads to. Nor is a folder of the system.
TEST_F(SecureDirectory, ALinkOrAFolderOfTheSystemIsRefusedOutright) {
  State().m_force = true;
  const std::wstring link = dir.Join(L"Link");
  security.links[U16(link)] = u"C:\\Windows";
  EXPECT_EQ(Make(link, kDirDefaultOptions), 108u);
  EXPECT_EQ(Output(), CheckLine(link) + u"ERROR: Installation directory is insecure: \"" + U16(link) +
                          u"\" is a link to \"C:\\Windows\"; the installation would take over what it leads to.\n"
                          u"Aborting...\n\n");
  EXPECT_TRUE(security.analysed.empty());
  EXPECT_TRUE(security.calls.empty());

  out.Clear();
  const std::wstring system = dir.Join(L"System");
  ASSERT_TRUE(CreateDirectoryW(system.c_str(), nullptr));
  security.systemFolders.folders.push_back({ncstring(U16(system)), ncstring(u"the Windows directory")});
  EXPECT_EQ(Make(system, kDirDefaultOptions), 108u);
  EXPECT_EQ(Output(), CheckLine(system) + u"ERROR: Installation directory is insecure: \"" + U16(system) +
                          u"\" is the Windows directory; the installation would take it over.\nAborting...\n\n");
  EXPECT_TRUE(security.calls.empty());

  // In the dialog: a message box, no lines, and the dialog stays (the run's end is its to catch).
  out.Clear();
  State().m_force = false;
  EXPECT_EQ(Make(system, kDirDefaultOptions | kDirCheckOnly), 108u);
  EXPECT_EQ(Output(), CheckLine(system));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].first, kMbIconError);
}

// A link among the parents: the installation goes where it leads, and the link's own path is
// analysed as well as the final one.
TEST_F(SecureDirectory, APathThroughALinkGoesWhereItLeads) {
  const std::wstring real = dir.Join(L"Real");
  ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr));
  const std::wstring link = dir.Join(L"Apps");
  security.links[U16(link)] = U16(real);
  const std::wstring path = link + L"\\Kesto";
  const std::wstring final = real + L"\\Kesto";
  EXPECT_EQ(Make(path, kDirDefaultOptions), 0u);
  EXPECT_EQ(Output(), CheckLine(path) + u"The installation directory's path leads through the link \"" + U16(link) +
                          u"\": the installation goes to \"" + U16(final) + u"\"\nCreating directory \"" + U16(final) +
                          u"\"\n");
  EXPECT_EQ(security.analysed, (std::vector<std::u16string>{U16(link), U16(final)}));
  EXPECT_EQ(security.excluded, (std::vector<bool>{false, true}));
  EXPECT_EQ(made->FinalPath().view(), U16(final));
  EXPECT_TRUE(Exists(final));
  made->Commit();
}

// A level that was missing at the check and exists when it is to be created was made by someone
// else meanwhile, unchecked: the run ends with 108 and does not take it.
TEST_F(SecureDirectory, ALevelMadeByAnotherProgramAfterTheCheckIsNotAdopted) {
  const std::wstring parent = dir.Join(L"Apps");
  const std::wstring path = parent + L"\\Kesto";
  security.duringAnalysis = [&] { CreateDirectoryW(parent.c_str(), nullptr); };
  EXPECT_EQ(Make(path, kDirDefaultOptions), 108u);
  EXPECT_NE(Output().find(u"ERROR: Installation directory is insecure: \"" + U16(parent) +
                          u"\" was created by another program after the security check.\n"),
            std::u16string::npos)
      << ToUtf8ForTest(Output());
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Exists(parent));  // not the run's: left alone
}

}  // namespace
}  // namespace kesto
