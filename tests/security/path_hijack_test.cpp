/*
 * Checks, with made-up SIDs and access lists, how the analysis decides whether somebody outside a
 * trusted set could rename or replace part of a path. The first tests take the pieces one at a
 * time: cutting a path into levels, matching levels against trusted directories, choosing the
 * access entries that count, and working out the rights of an owner. The later ones run the whole
 * analysis and check its verdict and its printed reports. Two fakes stand in for the system: one
 * resolves relative paths, the other serves owners and entries from a map, so no real ACL is read.
 */
#include "security/path_hijack.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/text_printers.h"
#include "security/sid.h"
#include "support/exceptions.h"

namespace kesto {
namespace {

using Views = std::vector<std::u16string_view>;

// Relative paths resolve below C:\Work; the analysed paths here are all absolute.
class FakeEnvironment : public FullPathEnvironment {
 public:
  ncstring CurrentDirectory() const override { return u"C:\\Work"; }
  ncstring SystemFullPath(std::u16string_view path) const override {
    // Only a lone backslash gets the drive root. Whatever else is asked, the answer is the same
    // fixed directory, so a test that needs another path resolved by the system must add its case
    // here.
    if (path == u"\\") return u"C:\\";
    return u"C:\\Work\\";
  }
};

// Builds S-1-5-21-1-1-1-rid, so two calls with different numbers give two distinct accounts,
// neither of which is in a trust list unless a test puts it there.
Sid User(std::uint32_t rid) { return Sid(SidAuthority{0, 0, 0, 0, 0, 5}, {21, 1, 1, 1, rid}); }

TEST(PathHijackLevels, PrefixesFromTheRootDown) {
  struct Case {
    std::u16string_view path;
    Views levels;
    bool hasRoot;
  };
  const Case cases[] = {
      {u"D:\\A\\B", {u"D:\\", u"D:\\A", u"D:\\A\\B"}, true},
      {u"D:\\", {u"D:\\"}, true},
      {u"D:\\\\A\\\\\\B\\", {u"D:\\", u"D:\\\\A", u"D:\\\\A\\\\\\B"}, true},  // doubled and trailing backslashes
      {u"D:/A\\B", {u"D:/", u"D:/A", u"D:/A\\B"}, true},                         // the root may use a slash
      {u"\\\\srv\\share\\A", {u"\\\\srv\\share", u"\\\\srv\\share\\A"}, true},
      {u"\\\\?\\D:\\A", {u"\\\\?\\D:\\", u"\\\\?\\D:\\A"}, true},
      {u"\\\\?\\UNC\\srv\\share\\A", {u"\\\\?\\UNC\\srv\\share", u"\\\\?\\UNC\\srv\\share\\A"}, true},
      {u"A\\B", {u"A", u"A\\B"}, false},
      {u"", {}, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check below fails if the function
    // leaves the flag unwritten.
    bool hasRoot = !c.hasRoot;
    EXPECT_EQ(PathHijackLevels(c.path, &hasRoot), c.levels) << ToUtf8ForTest(c.path);
    EXPECT_EQ(hasRoot, c.hasRoot) << ToUtf8ForTest(c.path);
  }
}

TEST(PathHijackContext, TrustedLevelsAndForms) {
  PathHijack::Trust trust;
  trust.directories = {u"C:\\Windows", u"\\\\?\\D:\\Program Files", u"\\\\srv\\share\\Apps", u"E:\\"};
  const FakeEnvironment environment;
  const std::u16string_view path = u"c:\\windows\\Kesto";
  const PathHijackContext context(trust, path, environment);

  EXPECT_EQ(context.TrustedForms(),
            (std::vector<ncstring>{u"\\\\?\\C:\\Windows", u"C:\\Windows", u"D:\\Program Files",
                                   u"\\\\?\\D:\\Program Files", u"\\\\?\\UNC\\srv\\share\\Apps",
                                   u"\\\\srv\\share\\Apps", u"\\\\?\\E:\\", u"E:\\"}));
  ASSERT_EQ(context.Levels().size(), 3u);
  EXPECT_FALSE(context.Levels()[0].trusted);  // c:\ is followed by "W" in C:\Windows, not by a backslash
  // The path was given in lower case and the trusted directory was not, so this match also shows
  // that case is ignored. The next level shows that trust does not pass down to what lies below a
  // trusted directory.
  EXPECT_TRUE(context.Levels()[1].trusted);
  EXPECT_FALSE(context.Levels()[2].trusted);
  EXPECT_EQ(context.creation, 0);

  struct Case {
    std::u16string_view level;
    bool trusted;
  };
  // A level counts as trusted when it equals a trusted spelling or is the start of one and a
  // backslash follows. \\srv\share passes because \Apps comes next; D:\Program fails because a
  // space does, and C:\Win because a "d" does.
  const Case cases[] = {
      {u"C:\\WINDOWS", true},
      {u"C:\\Win", false},
      {u"C:\\Windows\\System32", false},
      {u"\\\\?\\C:\\Windows", true},
      {u"\\\\?\\C:\\", false},
      {u"D:\\Program Files", true},
      {u"D:\\Program", false},
      {u"\\\\srv\\share", true},
      {u"\\\\?\\UNC\\srv\\share", true},
      {u"E:\\", true},
      {u"E:\\A", false},
      {u"C:\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(context.IsTrustedLevel(c.level), c.trusted) << ToUtf8ForTest(c.level);
  }

  const PathHijackContext relative(trust, u"A\\B", environment);
  EXPECT_EQ(relative.creation, 1);  // no root level: creation is assumed above the first level
}

TEST(PathHijackContext, ExaminedAcesKeepOrderAndDropTheRest) {
  PathHijack::Trust trust;
  trust.sids = {LocalSystemSid(), CreatorOwnerSid()};
  const FakeEnvironment environment;
  const PathHijackContext context(trust, u"C:\\A", environment);
  // The entries below take a SID by pointer, so the SIDs are kept as locals that live as long as
  // the list.
  const Sid u1 = User(1001);
  const Sid u2 = User(1002);
  const Sid system = LocalSystemSid();
  const Sid creator = CreatorOwnerSid();
  using Ace = PathHijackContext::Ace;
  constexpr std::uint8_t kInheritOnlyInheritable = kHijackInheritOnlyAce | 0x3;
  // Each entry has a mask bit of its own, so the masks that come out tell which entries were kept
  // and in which order. The object entry has no SID at all and must be passed over without reading
  // one.
  const std::vector<Ace> dacl = {
      {kHijackAccessDeniedAce, 0, 0x1, u2.Ptr()},                         // kept
      {kHijackAccessAllowedAce, 0, 0x2, system.Ptr()},                    // trusted
      {kHijackAccessAllowedAce, kInheritOnlyInheritable, 0x4, u1.Ptr()},  // inherit-only
      {5, 0, 0x8, nullptr},                                               // an object ACE
      {kHijackAccessAllowedAce, 0x3, 0x10, u1.Ptr()},                     // kept, inheritable
      {kHijackAccessAllowedAce, 0, 0x20, creator.Ptr()},                  // trusted
  };
  const std::vector<Ace> examined = context.ExaminedAces(dacl);
  ASSERT_EQ(examined.size(), 2u);
  EXPECT_EQ(examined[0].mask, 0x1u);
  EXPECT_EQ(examined[1].mask, 0x10u);
}

// Rights as Windows reads them: generic rights stand for the file rights they map to, and an
// allowing callback (conditional) entry may hold.
TEST(PathHijackContext, ExaminedAcesMapGenericRightsAndTakeCallbackAllows) {
  PathHijack::Trust trust;
  const FakeEnvironment environment;
  const PathHijackContext context(trust, u"C:\\A", environment);
  const Sid u1 = User(1001);
  using Ace = PathHijackContext::Ace;
  const std::vector<Ace> dacl = {
      {kHijackAccessAllowedAce, 0, 0x10000000, u1.Ptr()},                // GENERIC_ALL
      {kHijackAccessAllowedAce, 0, 0x40000000, u1.Ptr()},                // GENERIC_WRITE
      {kHijackAccessAllowedAce, 0, 0xA0000000, u1.Ptr()},                // GENERIC_READ | GENERIC_EXECUTE
      {kHijackAccessAllowedCallbackAce, 0, 0x10000, u1.Ptr()},           // DELETE, on a condition
      {kHijackAccessDeniedCallbackAce, 0, 0x10000, u1.Ptr()},            // not counted on
  };
  const std::vector<Ace> examined = context.ExaminedAces(dacl);
  ASSERT_EQ(examined.size(), 4u);
  // The generic bits are replaced, not kept beside the file rights. For the third entry the result
  // is the union of both mappings: 0x120089 for reading and 0x1200A0 for executing give 0x1200A9.
  EXPECT_EQ(examined[0].mask, 0x1F01FFu);
  EXPECT_EQ(examined[1].mask, 0x120116u);
  EXPECT_EQ(examined[2].mask, 0x1200A9u);
  // The conditional allow comes out as a plain allow, so later steps need to know only one kind.
  // The conditional deny is dropped, since its condition may not hold, which leaves four of the
  // five entries.
  EXPECT_EQ(examined[3].type, kHijackAccessAllowedAce);
  EXPECT_EQ(examined[3].mask, 0x10000u);
}

// What the security read back from a directory lets others do: the installation's own list lets
// nobody change it; the inherited "Authenticated Users: Modify" of a drive root, an untrusted owner
// or a missing list do.
TEST(PrincipalsWhoCanChange, TheReadBackListJudged) {
  PathHijack::Trust trust;
  trust.sids = {LocalSystemSid(), AdministratorsSid(), CreatorOwnerSid()};
  const Sid users = AuthenticatedUsersSid();
  const Sid u1 = User(1001);
  const Sid system = LocalSystemSid();
  const Sid admins = AdministratorsSid();
  const Sid creator = CreatorOwnerSid();
  using Ace = PathHijackContext::Ace;
  const std::vector<Ace> own = {{kHijackAccessAllowedAce, 0x3, 0x1F01FF, system.Ptr()},
                                {kHijackAccessAllowedAce, 0x3, 0x1F01FF, admins.Ptr()},
                                {kHijackAccessAllowedAce, 0x3, 0xA0000000, users.Ptr()}};
  // The third entry names an untrusted group but grants only reading and executing, which changes
  // nothing, so the list of principals is empty.
  EXPECT_TRUE(PrincipalsWhoCanChange(admins.Ptr(), true, own, trust).empty());

  std::vector<Ace> inherited = own;
  inherited.push_back({kHijackAccessAllowedAce, 0x10 | 0x3, 0x1301BF, users.Ptr()});  // Modify, inherited
  inherited.push_back({kHijackAccessAllowedAce, kHijackInheritOnlyAce | 0x3, 0x10000000, u1.Ptr()});  // inherit-only
  inherited.push_back({kHijackAccessAllowedAce, 0, 0x1F01FF, creator.Ptr()});  // trusted
  // The group now has two entries, but only the Modify one counts against it, and it is reported
  // once. The inherit-only entry does not apply to the directory itself, so the other account
  // stays out.
  EXPECT_EQ(PrincipalsWhoCanChange(admins.Ptr(), true, inherited, trust), std::vector<Sid>{users});

  const std::vector<Ace> generic = {{kHijackAccessAllowedAce, 0, 0x40000000, u1.Ptr()},       // GENERIC_WRITE
                                    {kHijackAccessDeniedAce, 0, 0x40000000, u1.Ptr()}};       // not counted on
  EXPECT_EQ(PrincipalsWhoCanChange(admins.Ptr(), true, generic, trust), std::vector<Sid>{u1});
  // The list is the harmless one from above and does not name this account: being the owner is
  // enough to be reported.
  EXPECT_EQ(PrincipalsWhoCanChange(u1.Ptr(), true, own, trust), std::vector<Sid>{u1});
  // The false means there is no list at all, which Windows treats as full access for everyone. It
  // must not be confused with a list that exists and is empty, which grants nothing, so the flag
  // is passed apart from the entries.
  EXPECT_EQ(PrincipalsWhoCanChange(admins.Ptr(), false, {}, trust), std::vector<Sid>{EveryoneSid()});
}

TEST(OwnerRights, EvaluatedFromTheAces) {
  const Sid owner = User(1001);
  const Sid other = User(1002);
  const Sid rights = OwnerRightsSid();
  struct AceSpec {
    std::uint8_t type;
    std::uint32_t mask;
    const Sid* sid;
  };
  struct Case {
    const char* name;
    std::vector<AceSpec> aces;
    std::uint32_t mask;
    bool present;
    // True in just one row, where three things meet: OWNER RIGHTS denies 0x40000, the owner would
    // otherwise have been allowed it, and another account may take ownership (0x80000). The rows
    // after it each remove one of these and expect false.
    bool takeable;
  };
  constexpr std::uint8_t A = kHijackAccessAllowedAce;
  constexpr std::uint8_t D = kHijackAccessDeniedAce;
  // The mask holds what the OWNER RIGHTS entries grant, read in order, and not what the owner is
  // granted by name. Without such an entry it stays at the default 0x60000. With a deny of 0x40000
  // before an allow of 0x60000, 0x20000 is left; in the reverse order the allow has already been
  // given and the mask is 0x60000.
  const Case cases[] = {
      {"no OWNER RIGHTS ACE", {{A, 0x1F01FF, &owner}}, 0x60000, false, false},
      {"OWNER RIGHTS allows reading only", {{A, 0x1200A9, &rights}}, 0x1200A9, true, false},
      {"OWNER RIGHTS deny before its allow", {{D, 0x40000, &rights}, {A, 0x60000, &rights}}, 0x20000, true, false},
      {"OWNER RIGHTS allow before its deny", {{A, 0x60000, &rights}, {D, 0x40000, &rights}}, 0x60000, true, false},
      {"owner's own WRITE_DAC denied by OWNER RIGHTS, nobody else may take ownership",
       {{D, 0x40000, &rights}, {A, 0x40000, &owner}},
       0,
       true,
       false},
      {"the same, and another may take ownership",
       {{D, 0x40000, &rights}, {A, 0x40000, &owner}, {A, 0x80000, &other}},
       0,
       true,
       true},
      {"the other is denied taking ownership first",
       {{D, 0x40000, &rights}, {A, 0x40000, &owner}, {D, 0x80000, &other}, {A, 0x80000, &other}},
       0,
       true,
       false},
      {"the owner's right was denied by name first: nothing for OWNER RIGHTS to take",
       {{D, 0x40000, &owner}, {D, 0x40000, &rights}, {A, 0x40000, &owner}, {A, 0x80000, &other}},
       0,
       true,
       false},
      {"OWNER RIGHTS denies only reading", {{D, 0x20000, &rights}, {A, 0x20000, &owner}, {A, 0x80000, &other}}, 0, true,
       false},
  };
  for (const Case& c : cases) {
    std::vector<PathHijackContext::Ace> aces;
    for (const AceSpec& spec : c.aces) aces.push_back({spec.type, 0, spec.mask, spec.sid->Ptr()});
    OwnerRights evaluated;
    evaluated.Evaluate(owner.Ptr(), aces);
    EXPECT_EQ(evaluated.mask, c.mask) << c.name;
    EXPECT_EQ(evaluated.present, c.present) << c.name;
    EXPECT_EQ(evaluated.takeable, c.takeable) << c.name;
  }
}

// Levels whose owner and ACEs are given here directly (the Windows tests read real ACLs).
class FakeReader : public PathHijackLevelReader {
 public:
  struct Level {
    Sid owner;
    bool hasDacl = true;
    std::vector<std::pair<std::uint32_t, Sid>> allows;  // mask, principal
    std::uint32_t error = 0;
  };
  std::map<std::u16string, Level> levels;
  // Mutable because the overridden Read is const yet has to log its calls.
  mutable std::vector<std::u16string> read;

  std::unique_ptr<PathHijackLevelSecurity> Read(std::u16string_view level) const override {
    // Logged before the lookup, so levels that fail are listed too and a test can check the full
    // order of visits. The text is copied because the view may not outlive the call.
    read.emplace_back(level);
    const auto found = levels.find(std::u16string(level));
    if (found == levels.end()) throw WinApiError(2, u"GetNamedSecurityInfo()");
    if (found->second.error != 0) throw WinApiError(found->second.error, u"GetNamedSecurityInfo()");
    return std::make_unique<Security>(found->second);
  }

 private:
  class Security : public PathHijackLevelSecurity {
   public:
    explicit Security(const Level& level) : m_level(level) {}
    const void* Owner() const noexcept override { return m_level.owner.Ptr(); }
    bool HasDacl() const noexcept override { return m_level.hasDacl; }
    std::vector<PathHijackContext::Ace> Aces() const override {
      std::vector<PathHijackContext::Ace> aces;
      for (const auto& [mask, sid] : m_level.allows) aces.push_back({kHijackAccessAllowedAce, 0, mask, sid.Ptr()});
      return aces;
    }

   private:
    // A reference into the reader's map, and the SID pointers handed out point there as well. The
    // reader and this entry must therefore outlive the object.
    const Level& m_level;
  };
};

TEST(PathHijackAnalyze, ResultReplacedAndMovable) {
  PathHijack::Trust trust;
  trust.sids = {AdministratorsSid()};
  const Sid u1 = User(1001);
  FakeReader reader;
  reader.levels[u"C:\\"] = {AdministratorsSid(), true, {{0x4, u1}}, 0};           // creation only
  reader.levels[u"C:\\Work"] = {AdministratorsSid(), false, {}, 0};                // null DACL
  reader.levels[u"C:\\Work\\A"] = {AdministratorsSid(), true, {}, 1336};         // an error
  reader.levels[u"C:\\Work\\A\\B"] = {u1, true, {}, 0};                            // untrusted owner, deepest
  const FakeEnvironment environment;

  PathHijack::Result result;
  // A leftover from an earlier run, which the analysis must throw away: further down exactly one
  // error is expected, the one from C:\Work\A.
  result.errors.push_back({WinApiError(5), u"stale"});
  // The relative path is completed to C:\Work\A\B and its "." disappears, so four levels are read
  // from the root down. The error at the third does not stop the walk, as the log of reads shows.
  ASSERT_EQ(PathHijack::Analyze(result, u"A\\.\\B", trust, reader, environment), Verdict::Insecure);
  EXPECT_EQ(result.path.view(), u"C:\\Work\\A\\B");
  EXPECT_EQ(reader.read, (std::vector<std::u16string>{u"C:\\", u"C:\\Work", u"C:\\Work\\A", u"C:\\Work\\A\\B"}));

  // Moving keeps the levels pointing at the moved path.
  PathHijack::Result moved = std::move(result);
  ASSERT_EQ(moved.principals.size(), 1u);
  // The missing list on C:\Work exposes both that directory and its child A, so Everyone is
  // reported with two levels.
  EXPECT_EQ(moved.principals.at(EveryoneSid()), (Views{u"C:\\Work", u"C:\\Work\\A"}));
  // Compares addresses, not text: the levels are views into the path held by the result, and equal
  // text would not reveal views still pointing at the old object's buffer.
  EXPECT_EQ(moved.principals.begin()->second[0].data(), moved.path.data());
  ASSERT_EQ(moved.errors.size(), 1u);
  EXPECT_EQ(moved.errors[0].level, u"C:\\Work\\A");
  EXPECT_EQ(moved.errors[0].error.Code(), 1336u);
  // The untrusted owner of the deepest level has no child to replace, and C:\Work\A's error
  // cleared the creation flag.
  EXPECT_EQ(moved.principals.count(u1), 0u);
  EXPECT_EQ(PathHijack::VerdictOf(moved), Verdict::Insecure);

  // A second analysis starts from nothing.
  reader.levels[u"C:\\Work"].hasDacl = true;
  reader.levels[u"C:\\Work\\A"].error = 0;
  EXPECT_EQ(PathHijack::Analyze(moved, u"C:\\Work\\A\\B", trust, reader, environment), Verdict::Secure);
  EXPECT_TRUE(moved.principals.empty());
  EXPECT_TRUE(moved.errors.empty());
}

TEST(PathHijackReports, PrincipalAndErrorTexts) {
  PathHijack::Result result;
  result.path = u"D:\\A\\B";
  const std::u16string_view path = result.path.view();
  // Levels are cut from the stored path, as in a real result: the first four characters are D:\A
  // and the first three, used for an error below, are D:\.
  result.principals[User(1002)] = {path.substr(0, 4), path};
  result.principals[EveryoneSid()] = {path};
  result.errors.push_back({WinApiError(5, u"GetNamedSecurityInfo()"), path.substr(0, 3)});
  result.errors.push_back({WinApiError(1336, u"GetAce()"), path.substr(0, 4)});

  const auto name = [](const Sid& sid) -> ncstring {
    // An empty domain must yield the bare name, without a leading backslash.
    if (sid == EveryoneSid()) return PathHijack::AccountDisplayName(u"", u"Everyone");
    return PathHijack::AccountDisplayName(u"HOST", u"user");
  };
  // Everyone was added second but is printed first, so the report does not follow the order of
  // insertion.
  EXPECT_EQ(PathHijack::PrincipalReport(result, kPrincipalReportHeader, name),
            u"The following is a list of principals with unauthorized rename access:\n"
            u"  Everyone\n"
            u"    D:\\A\\B\n"
            u"  HOST\\user\n"
            u"    D:\\A\n"
            u"    D:\\A\\B\n");
  // The expected text takes the descriptions from the errors themselves, so the test fixes the
  // layout and not the wording of the messages.
  EXPECT_EQ(PathHijack::ErrorReport(result, u"Errors:\n"),
            u"Errors:\n  D:\\\n    " + ncstring(result.errors[0].error.Description()) + u"\n  D:\\A\n    " +
                ncstring(result.errors[1].error.Description()) + u"\n");
  EXPECT_EQ(PathHijack::VerdictOf(result), Verdict::Insecure);

  result.principals.clear();
  EXPECT_EQ(PathHijack::PrincipalReport(result, kPrincipalReportHeader, name), u"");
  // Found principals outweigh errors. With only errors left, the analysis could not see
  // everything, so the verdict is neither Secure nor Insecure.
  EXPECT_EQ(PathHijack::VerdictOf(result), Verdict::PossiblyInsecure);
  result.errors.clear();
  // With nothing to list, even the header is left out, so a caller can test the report for being
  // empty.
  EXPECT_EQ(PathHijack::ErrorReport(result, kErrorReportHeader), u"");
  EXPECT_EQ(PathHijack::VerdictOf(result), Verdict::Secure);
}

}  // namespace
}  // namespace kesto
