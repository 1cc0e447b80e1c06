#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/sandbox_win.h"
#include "common/text_printers.h"
#include "security/account_lookup_win.h"
#include "security/path_hijack_win.h"
#include "security/sid.h"
#include "security/token_win.h"
#include "support/datavect.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

// Untrusted accounts of a made-up domain, and the made-up machine's Administrator.
#define U1 u"S-1-5-21-1-1-1-1001"
#define U2 u"S-1-5-21-1-1-1-1002"
#define MACHINE_ADMIN u"S-1-5-21-9-9-9-500"
#define TRUSTED_INSTALLER u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
#define OWNER_RIGHTS u"S-1-3-4"

// A level only the system's trusted principals can change; everyone may read it.
#define SYSTEM_ONLY u"(A;;0x1F01FF;;;SY)(A;;0x1F01FF;;;BA)(A;;0x1200A9;;;WD)"
constexpr const char16_t* kSecure = u"O:BAD:" SYSTEM_ONLY;
// No DACL at all: the descriptor's DACL pointer is null, as for a null DACL on disk. (Wine's
// SDDL parser gives no null DACL for "D:NO_ACCESS_CONTROL": with it the null-DACL cases came out
// Secure.)
constexpr const char16_t* kNullDacl = u"O:BA";

Sid SidOf(const std::u16string& text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(reinterpret_cast<const wchar_t*>(text.c_str()), &sid)) return Sid();
  Sid copy(sid);
  LocalFree(sid);
  return copy;
}

// The trust's inputs of a made-up machine: Windows in C:\Windows, one Program Files directory and
// the Administrator account above. Every registry call is recorded.
class FakeTrustCalls : public PathHijackTrustCalls {
 public:
  std::u16string windows = u"C:\\Windows";
  // The value per registry view (the access mask's view bits); a missing view fails to open.
  std::map<REGSAM, std::u16string> programFiles{{KEY_QUERY_VALUE, u"C:\\Program Files"}};
  DWORD valueType = REG_SZ;
  bool wow64 = false;
  std::u16string administrator = MACHINE_ADMIN;
  mutable std::vector<REGSAM> opened;
  mutable int openKeys = 0;

  UINT WindowsDirectory(LPWSTR buffer, UINT size) const override {
    if (windows.empty()) return 0;
    if (windows.size() + 1 > size) return static_cast<UINT>(windows.size() + 1);
    std::copy(windows.begin(), windows.end(), buffer);
    buffer[windows.size()] = 0;
    return static_cast<UINT>(windows.size());
  }
  LSTATUS OpenKey(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const override {
    opened.push_back(access);
    if (root != HKEY_LOCAL_MACHINE || std::wstring(subkey) != L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion" ||
        programFiles.count(access) == 0) {
      return ERROR_FILE_NOT_FOUND;
    }
    *key = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1000 + access));
    ++openKeys;
    return ERROR_SUCCESS;
  }
  LSTATUS QueryValue(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size) const override {
    if (std::wstring(name) != L"ProgramFilesDir") return ERROR_FILE_NOT_FOUND;
    const std::u16string& value = programFiles.at(static_cast<REGSAM>(reinterpret_cast<ULONG_PTR>(key) - 0x1000));
    const DWORD needed = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));  // with its terminator
    *type = valueType;
    if (data == nullptr) {
      *size = needed;
      return ERROR_SUCCESS;
    }
    if (*size < needed) return ERROR_MORE_DATA;
    std::memcpy(data, value.c_str(), needed);
    *size = needed;
    return ERROR_SUCCESS;
  }
  LSTATUS CloseKey(HKEY) const override {
    --openKeys;
    return ERROR_SUCCESS;
  }
  bool IsUnderWow64() const override { return wow64; }
  std::optional<Sid> MachineAdministrator() const override {
    if (administrator.empty()) return std::nullopt;
    return SidOf(administrator);
  }
};

// Each level's descriptor from SDDL, as GetNamedSecurityInfoW hands it out (LocalAlloc'd, the
// owner and DACL pointing into it). A level without an entry does not exist; an entry "!N" fails
// with error N.
class SddlSecurityCalls : public PathHijackSecurityCalls {
 public:
  std::map<std::u16string, std::u16string> levels;
  mutable std::vector<std::u16string> read;

  DWORD ReadOwnerAndDacl(LPCWSTR path, PSID* owner, PACL* dacl, PSECURITY_DESCRIPTOR* descriptor) const override {
    const std::u16string level(reinterpret_cast<const char16_t*>(path));
    read.push_back(level);
    const auto found = levels.find(level);
    if (found == levels.end()) return ERROR_FILE_NOT_FOUND;
    if (found->second.starts_with(u"!")) return std::stoul(std::string(found->second.begin() + 1, found->second.end()));
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<const wchar_t*>(found->second.c_str()),
                                                              SDDL_REVISION_1, &sd, nullptr)) {
      ADD_FAILURE() << "bad SDDL for " << ToUtf8ForTest(level) << ": " << ToUtf8ForTest(found->second);
      return GetLastError();
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    PSID ownerSid = nullptr;
    GetSecurityDescriptorOwner(sd, &ownerSid, &defaulted);
    GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted);
    *owner = ownerSid;
    *dacl = present ? acl : nullptr;
    *descriptor = sd;
    return ERROR_SUCCESS;
  }
};

using PrincipalLevels = std::map<std::u16string, std::vector<std::u16string>>;

PrincipalLevels PrincipalsOf(const PathHijack::Result& result) {
  PrincipalLevels principals;
  for (const auto& [sid, levels] : result.principals) {
    std::vector<std::u16string>& list = principals[std::u16string(sid.Text().view())];
    for (std::u16string_view level : levels) list.emplace_back(level);
  }
  return principals;
}

std::string Describe(const PrincipalLevels& principals) {
  std::string text;
  for (const auto& [sid, levels] : principals) {
    text += ToUtf8ForTest(sid) + ":";
    for (const auto& level : levels) text += " [" + ToUtf8ForTest(level) + "]";
    text += "\n";
  }
  return text;
}

struct ChainCase {
  const char* name;
  std::u16string path;
  std::map<std::u16string, std::u16string> levels;  // level -> SDDL, or "!code"
  bool excludeTarget;
  Verdict verdict;
  PrincipalLevels principals;
  std::vector<std::pair<std::u16string, std::uint32_t>> errors;  // level, error code
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

const ChainCase kChains[] = {
    {"AllLevelsSystemOnly", u"C:\\A\\B", {{u"C:\\", kSecure}, {u"C:\\A", kSecure}, {u"C:\\A\\B", kSecure}}, false,
     Verdict::Secure, {}, {}},
    // Everyone may do anything in C:\A: it can replace C:\A\B, but C:\A itself only if C:\ let
    // someone create a replacement.
    {"NullDaclReportsEveryoneForTheChild",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", kNullDacl}, {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{u"S-1-1-0", {u"C:\\A\\B"}}},
     {}},
    // U1 may only add subdirectories to C:\: not reported itself, but C:\A's null DACL then counts
    // for C:\A too.
    {"NullDaclBelowAParentAllowingCreation",
     u"C:\\A\\B",
     {{u"C:\\", u"O:BAD:" SYSTEM_ONLY u"(A;;0x4;;;" U1 u")"},
      {u"C:\\A", kNullDacl},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{u"S-1-1-0", {u"C:\\A", u"C:\\A\\B"}}},
     {}},
    {"AddSubdirectoryWithDeleteChildReportsTheChild",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;;0x44;;;" U1 u")"}, {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    // DELETE on C:\A\B counts when C:\A lets U1 create a replacement; U2 may create entries only.
    {"DeleteCountsWhereTheParentAllowsCreation",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;;0x4;;;" U2 u")"},
      {u"C:\\A\\B", u"O:BAD:" SYSTEM_ONLY u"(A;;0x10000;;;" U1 u")"}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    {"DeleteAloneWithoutCreationIsNotReported",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", kSecure}, {u"C:\\A\\B", u"O:BAD:" SYSTEM_ONLY u"(A;;0x10000;;;" U1 u")"}},
     false,
     Verdict::Secure,
     {},
     {}},
    {"UntrustedOwnerCanRewriteTheDacl",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", u"O:" U1 u"D:" SYSTEM_ONLY}, {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    {"UntrustedOwnerLimitedByOwnerRightsToReading",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:" U1 u"D:" SYSTEM_ONLY u"(A;;0x1200A9;;;" OWNER_RIGHTS u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Secure,
     {},
     {}},
    // What OWNER RIGHTS grants counts against the owner.
    {"OwnerRightsGrantingWriteDacReportsTheOwner",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:" U1 u"D:" SYSTEM_ONLY u"(A;;0x60000;;;" OWNER_RIGHTS u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    // OWNER RIGHTS denies the owner WRITE_DAC it is allowed by name: that holds only while nobody
    // else can take ownership.
    {"OwnerRightsDenyHoldsWhenOwnershipCannotBeTaken",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:" U1 u"D:" SYSTEM_ONLY u"(D;;0x40000;;;" OWNER_RIGHTS u")(A;;0x40000;;;" U1 u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Secure,
     {},
     {}},
    {"OwnerRightsDenyLostWhenOwnershipCanBeTaken",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:" U1 u"D:" SYSTEM_ONLY u"(D;;0x40000;;;" OWNER_RIGHTS u")(A;;0x40000;;;" U1 u")(A;;0x80000;;;" U2
                 u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    // Taking ownership of a level whose owner may rewrite the DACL is as good as WRITE_DAC.
    {"WriteOwnerGivesTheOwnersRights",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;;0x80000;;;" U1 u")"}, {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    {"DenyAfterAllowDoesNotReduceIt",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;;0x40000;;;" U1 u")(D;;0x40000;;;" U1 u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    {"DenyBeforeAllowRemovesIt",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:BAD:(D;;0x40000;;;" U1 u")" SYSTEM_ONLY u"(A;;0x40000;;;" U1 u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Secure,
     {},
     {}},
    {"EveryoneDenyRemovesEveryLaterAllow",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:BAD:(D;;0x50044;;;WD)" SYSTEM_ONLY u"(A;;0x50044;;;" U1 u")(A;;0x50044;;;" U2 u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Secure,
     {},
     {}},
    {"TrustedAndCreatorSidsAreIgnored",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:" MACHINE_ADMIN u"D:(A;;0x1F01FF;;;SY)(A;;0x1F01FF;;;BA)(A;;0x1F01FF;;;" TRUSTED_INSTALLER
                 u")(A;;0x1F01FF;;;" MACHINE_ADMIN u")(A;;0x1F01FF;;;CO)(A;;0x1F01FF;;;CG)(A;;0x1F01FF;;;S-1-3-2)"
                 u"(A;;0x1F01FF;;;S-1-3-3)"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Secure,
     {},
     {}},
    {"InheritOnlyAcesAreIgnored",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;OICIIO;0x1F01FF;;;" U1 u")(A;OICI;0x1200A9;;;" U2 u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Secure,
     {},
     {}},
    // C:\ lets U1 rewrite its DACL and U2 owns Program Files: neither is reported for the trusted
    // level itself, only U2 for the product's folder below it.
    {"TrustedDirectoryIsNeverReported",
     u"C:\\Program Files\\Kesto",
     {{u"C:\\", u"O:BAD:" SYSTEM_ONLY u"(A;;0x40000;;;" U1 u")"},
      {u"C:\\Program Files", u"O:" U2 u"D:" SYSTEM_ONLY},
      {u"C:\\Program Files\\Kesto", kSecure}},
     false,
     Verdict::Insecure,
     {{U2, {u"C:\\Program Files\\Kesto"}}},
     {}},
    // The same in extended-length form, the root letting U1 create entries: U2's ownership of
    // Program Files still counts only for the folder below it.
    {"TrustedDirectoryInExtendedLengthForm",
     u"\\\\?\\c:\\program files\\Kesto",
     {{u"\\\\?\\c:\\", u"O:BAD:" SYSTEM_ONLY u"(A;;0x4;;;" U1 u")"},
      {u"\\\\?\\c:\\program files", u"O:" U2 u"D:" SYSTEM_ONLY},
      {u"\\\\?\\c:\\program files\\Kesto", kSecure}},
     false,
     Verdict::Insecure,
     {{U2, {u"\\\\?\\c:\\program files\\Kesto"}}},
     {}},
    // An error on a trusted level is no finding, but assumes the worst of it: U1's DELETE counts.
    {"ErrorOnATrustedLevelOnlySetsCreation",
     u"C:\\Windows\\Kesto",
     {{u"C:\\", kSecure},
      {u"C:\\Windows", u"!5"},
      {u"C:\\Windows\\Kesto", u"O:BAD:" SYSTEM_ONLY u"(A;;0x10000;;;" U1 u")"}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\Windows\\Kesto"}}},
     {}},
    // C:\ is no parent of C:\Windows in the trusted sense (no backslash follows it there): an
    // error reading it is recorded.
    {"DriveRootIsNotTrustedByTheWindowsDirectory",
     u"C:\\A",
     {{u"C:\\", u"!5"}, {u"C:\\A", kSecure}},
     false,
     Verdict::PossiblyInsecure,
     {},
     {{u"C:\\", 5}}},
    {"ErrorOnALevelIsRecordedAndTheWalkGoesOn",
     u"C:\\A\\B\\C",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"!5"},
      {u"C:\\A\\B", u"O:BAD:" SYSTEM_ONLY u"(A;;0x44;;;" U1 u")"},
      {u"C:\\A\\B\\C", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B\\C"}}},
     {{u"C:\\A", 5}}},
    {"ErrorAloneIsPossiblyInsecure",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", kSecure}, {u"C:\\A\\B", u"!1336"}},
     false,
     Verdict::PossiblyInsecure,
     {},
     {{u"C:\\A\\B", 1336}}},
    // What the parent allows is reported against the directory that does not exist yet.
    {"MissingDeepestLevelEndsTheWalk",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;;0x40000;;;" U1 u")"}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    // C:\A\B\C's null DACL would be a finding, but it is not read once C:\A is missing.
    {"PathNotFoundEndsTheWalkWithoutError",
     u"C:\\A\\B\\C",
     {{u"C:\\", kSecure}, {u"C:\\A", u"!3"}, {u"C:\\A\\B", kNullDacl}, {u"C:\\A\\B\\C", kSecure}},
     false,
     Verdict::Secure,
     {},
     {}},
    // The target is not read (its null DACL would name Everyone); the parent's rights still count.
    {"ExcludedTargetKeepsItsParentsFindings",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;;0x40000;;;" U1 u")"},
      {u"C:\\A\\B", kNullDacl}},
     true,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    {"ExcludedTargetThatIsNeverRead",
     u"C:\\A\\B",
     {{u"C:\\", kSecure}, {u"C:\\A", kSecure}, {u"C:\\A\\B", u"!5"}},
     true,
     Verdict::Secure,
     {},
     {}},
    // Generic rights count as the file rights they map to: GENERIC_ALL gives U1 WRITE_DAC on C:\A
    // (so it can replace C:\A\B), GENERIC_WRITE gives U2 the right to add subdirectories only.
    {"GenericRightsAreMapped",
     u"C:\\A\\B",
     {{u"C:\\", kSecure},
      {u"C:\\A", u"O:BAD:" SYSTEM_ONLY u"(A;;GA;;;" U1 u")(A;;GW;;;" U2 u")"},
      {u"C:\\A\\B", kSecure}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A\\B"}}},
     {}},
    // A principal found through several levels lists each once, shortest first.
    {"LevelsListedOnceInPathOrder",
     u"C:\\A\\B\\C",
     {{u"C:\\", u"O:BAD:" SYSTEM_ONLY u"(A;;0x40000;;;" U1 u")"},
      {u"C:\\A", u"O:" U1 u"D:" SYSTEM_ONLY u"(A;;0x40000;;;" U1 u")"},
      {u"C:\\A\\B", u"O:BAD:" SYSTEM_ONLY},
      {u"C:\\A\\B\\C", u"O:BAD:" SYSTEM_ONLY u"(A;;0x10000;;;" U2 u")"}},
     false,
     Verdict::Insecure,
     {{U1, {u"C:\\A", u"C:\\A\\B"}}},
     {}},
};

class PathHijackChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(PathHijackChain, VerdictPrincipalsAndErrors) {
  const ChainCase& c = GetParam();
  FakeTrustCalls trustCalls;
  PathHijack::Trust trust = PathHijack::BuildTrust(trustCalls);
  trust.excludeTarget = c.excludeTarget;
  SddlSecurityCalls calls;
  calls.levels = c.levels;

  PathHijack::Result result;
  result.principals[EveryoneSid()].push_back(u"left over");  // replaced by the analysis
  const Verdict verdict = PathHijack::Analyze(result, c.path, trust, calls);

  EXPECT_EQ(verdict, c.verdict);
  EXPECT_EQ(result.path.view(), std::u16string_view(c.path));
  const PrincipalLevels principals = PrincipalsOf(result);
  EXPECT_EQ(principals, c.principals) << "found:\n" << Describe(principals) << "expected:\n" << Describe(c.principals);
  std::vector<std::pair<std::u16string, std::uint32_t>> errors;
  for (const PathHijack::Error& error : result.errors) {
    EXPECT_EQ(error.error.CallName(), u"GetNamedSecurityInfo()");
    errors.emplace_back(error.level, static_cast<std::uint32_t>(error.error.Code()));
  }
  EXPECT_EQ(errors, c.errors);
  if (c.excludeTarget) {
    EXPECT_EQ(std::count(calls.read.begin(), calls.read.end(), c.path), 0) << "the target was read";
  }
}

INSTANTIATE_TEST_SUITE_P(Sddl, PathHijackChain, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

TEST(PathHijackReports, ExactTextsOfOneAnalysis) {
  FakeTrustCalls trustCalls;
  const PathHijack::Trust trust = PathHijack::BuildTrust(trustCalls);
  SddlSecurityCalls calls;
  calls.levels = {{u"D:\\", kNullDacl},
                  {u"D:\\A", u"!5"},
                  {u"D:\\A\\B", u"O:" U2 u"D:" SYSTEM_ONLY u"(A;;0x44;;;" U1 u")"},
                  {u"D:\\A\\B\\C", kSecure}};
  PathHijack::Result result;
  ASSERT_EQ(PathHijack::Analyze(result, u"D:\\A\\B\\C", trust, calls), Verdict::Insecure);

  // The made-up accounts have no names here, so they show as their SIDs; Everyone is looked up.
  LookedUpName everyone;
  ASSERT_TRUE(everyone.Lookup(EveryoneSid().Ptr())) << ToUtf8ForTest(everyone.ErrorText());
  LookedUpName unknown;
  ASSERT_FALSE(unknown.Lookup(SidOf(U1).Ptr()));
  const ncstring everyoneName = PathHijack::AccountDisplayName(everyone.Domain(), everyone.Name());
  EXPECT_EQ(PathHijack::PrincipalReport(result),
            u"The following is a list of principals with unauthorized rename access:\n"
            u"  " + everyoneName + u"\n    D:\\A\n"
            u"  " U1 u"\n    D:\\A\\B\\C\n"
            u"  " U2 u"\n    D:\\A\\B\\C\n");

  const WinApiError denied(5, u"GetNamedSecurityInfo()");
  EXPECT_TRUE(denied.Description().starts_with(u"GetNamedSecurityInfo(): Windows error 5:"))
      << ToUtf8ForTest(denied.Description());
  EXPECT_EQ(PathHijack::ErrorReport(result, kErrorReportHeader),
            u"The following is of errors encountered during the security check:\n"
            u"  D:\\A\n    " + ncstring(denied.Description()) + u"\n");
}

TEST(PathHijackReports, EmptyWithoutFindings) {
  PathHijack::Result result;
  EXPECT_EQ(PathHijack::PrincipalReport(result), u"");
  EXPECT_EQ(PathHijack::ErrorReport(result, kErrorReportHeader), u"");
}

TEST(PathHijackTrust, SidsAndDirectoriesInOrder) {
  FakeTrustCalls calls;
  calls.programFiles = {{KEY_QUERY_VALUE, u"C:\\Program Files"}};
  const PathHijack::Trust trust = PathHijack::BuildTrust(calls);
  const std::vector<Sid> sids = {LocalSystemSid(),   TrustedInstallerSid(),   AdministratorsSid(),
                                 SidOf(MACHINE_ADMIN), CreatorOwnerSid(),     CreatorGroupSid(),
                                 CreatorOwnerServerSid(), CreatorGroupServerSid()};
  EXPECT_EQ(trust.sids, sids);
  EXPECT_EQ(trust.directories, (std::vector<ncstring>{u"C:\\Windows", u"C:\\Program Files"}));
  EXPECT_FALSE(trust.excludeTarget);
  EXPECT_EQ(calls.opened, std::vector<REGSAM>{KEY_QUERY_VALUE});
  EXPECT_EQ(calls.openKeys, 0) << "a key was left open";
}

TEST(PathHijackTrust, Wow64ReadsTheNativeViewThenThe32BitView) {
  FakeTrustCalls calls;
  calls.wow64 = true;
  calls.programFiles = {{0x101, u"C:\\Program Files"}, {0x201, u"C:\\Program Files (x86)"}};
  const PathHijack::Trust trust = PathHijack::BuildTrust(calls);
  EXPECT_EQ(calls.opened, (std::vector<REGSAM>{0x101, 0x201}));
  EXPECT_EQ(trust.directories,
            (std::vector<ncstring>{u"C:\\Windows", u"C:\\Program Files", u"C:\\Program Files (x86)"}));
  EXPECT_EQ(calls.openKeys, 0);
}

TEST(PathHijackTrust, WhatCannotBeReadIsLeftOut) {
  struct Case {
    const char* name;
    std::u16string windows;
    std::u16string programFiles;
    DWORD type;
    std::u16string administrator;
    std::vector<ncstring> directories;
    std::size_t sidCount;
  };
  const Case cases[] = {
      {"all there", u"C:\\Windows", u"C:\\PF", REG_SZ, MACHINE_ADMIN, {u"C:\\Windows", u"C:\\PF"}, 8},
      {"no Windows directory, no Administrator", u"", u"C:\\PF", REG_SZ, u"", {u"C:\\PF"}, 7},
      {"value of another type", u"C:\\Windows", u"C:\\PF", REG_EXPAND_SZ, MACHINE_ADMIN, {u"C:\\Windows"}, 8},
      {"empty value", u"C:\\Windows", u"", REG_SZ, MACHINE_ADMIN, {u"C:\\Windows"}, 8},
      {"value of nulls only", u"C:\\Windows", std::u16string(3, u'\0'), REG_SZ, MACHINE_ADMIN, {u"C:\\Windows"}, 8},
      {"trailing nulls removed", u"C:\\Windows", std::u16string(u"C:\\PF\0\0", 7), REG_SZ, MACHINE_ADMIN,
       {u"C:\\Windows", u"C:\\PF"}, 8},
      {"Windows directory longer than MAX_PATH", u"C:\\" + std::u16string(300, u'w'), u"C:\\PF", REG_SZ,
       MACHINE_ADMIN, {ncstring(u"C:\\" + std::u16string(300, u'w')), u"C:\\PF"}, 8},
  };
  for (const Case& c : cases) {
    FakeTrustCalls calls;
    calls.windows = c.windows;
    calls.programFiles = {{KEY_QUERY_VALUE, c.programFiles}};
    calls.valueType = c.type;
    calls.administrator = c.administrator;
    const PathHijack::Trust trust = PathHijack::BuildTrust(calls);
    EXPECT_EQ(trust.directories, c.directories) << c.name;
    EXPECT_EQ(trust.sids.size(), c.sidCount) << c.name;
    EXPECT_EQ(calls.openKeys, 0) << c.name;
  }
  FakeTrustCalls missing;
  missing.programFiles.clear();  // the key cannot be opened
  EXPECT_EQ(PathHijack::BuildTrust(missing).directories, std::vector<ncstring>{u"C:\\Windows"});
}

// The system's own trust here: Wine's Windows directory and Program Files, and the three fixed
// trusted SIDs in front.
TEST(PathHijackTrust, SystemTrust) {
  const PathHijack::Trust trust = PathHijack::BuildTrust();
  ASSERT_GE(trust.sids.size(), 7u);
  EXPECT_EQ(trust.sids[0], LocalSystemSid());
  EXPECT_EQ(trust.sids[1], TrustedInstallerSid());
  EXPECT_EQ(trust.sids[2], AdministratorsSid());
  EXPECT_EQ(trust.sids.back(), CreatorGroupServerSid());
  wchar_t windows[MAX_PATH + 1] = {};
  ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  ASSERT_FALSE(trust.directories.empty());
  EXPECT_EQ(trust.directories[0], std::u16string_view(reinterpret_cast<const char16_t*>(windows)));
}

// Wine keeps no access lists: GetNamedSecurityInfoW invents one from the Unix mode, owned by the
// user's own account. A real directory is therefore Insecure here, with that account reported;
// this only shows that the analysis runs on the file system and names what it finds.
TEST(PathHijackOnDisk, WineDirectoryReportsItsInventedOwner) {
  testing::ScratchDir scratch;
  const std::u16string target = scratch.Join16(L"Kesto");
  ASSERT_TRUE(CreateDirectoryW(reinterpret_cast<const wchar_t*>(target.c_str()), nullptr));

  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(reinterpret_cast<const wchar_t*>(target.c_str()), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  const Sid ownerSid(owner);
  LocalFree(sd);
  ASSERT_FALSE(PathHijack::BuildTrust().IsTrustedSid(ownerSid.Ptr())) << ToUtf8ForTest(ownerSid.Text());

  PathHijack::Result result;
  const Verdict verdict = PathHijack::Analyze(result, target, PathHijack::BuildTrust());
  RemoveDirectoryW(reinterpret_cast<const wchar_t*>(target.c_str()));
  EXPECT_EQ(verdict, Verdict::Insecure);
  EXPECT_TRUE(result.errors.empty()) << ToUtf8ForTest(PathHijack::ErrorReport(result, kErrorReportHeader));
  ASSERT_EQ(result.principals.count(ownerSid), 1u);
  EXPECT_EQ(result.principals.at(ownerSid).back(), std::u16string_view(target));

  LookedUpName name;
  ASSERT_TRUE(name.Lookup(ownerSid.Ptr())) << ToUtf8ForTest(name.ErrorText());
  const ncstring report = PathHijack::PrincipalReport(result);
  const ncstring line = u"  " + PathHijack::AccountDisplayName(name.Domain(), name.Name()) + u"\n";
  EXPECT_NE(report.view().find(line.view()), std::u16string_view::npos) << ToUtf8ForTest(report);
}

}  // namespace
}  // namespace kesto
