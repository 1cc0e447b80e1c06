#pragma once

// The path hijack analysis: can any principal other than the system's trusted ones rename or
// replace a directory or one of its parents, and so substitute files that an administrator or a
// service will later run? Every level of the path is examined from the root down: its owner and
// its DACL, read through a PathHijackLevelReader (path_hijack_win.h reads the file system). The
// decisions are made here, without the system: the levels, which of them are trusted, the owner's
// implicit rights, the walk over the ACEs, the error rule, the verdict and the report texts.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "security/sid.h"
#include "support/exceptions.h"
#include "support/full_path.h"
#include "support/nc_string.h"

namespace kesto {

// File-object rights as the analysis compares them (generic rights are first mapped to them, as the
// file system maps them when it checks access: MapGenericFileRights).
inline constexpr std::uint32_t kHijackAddSubdirectory = 0x4;  // FILE_ADD_SUBDIRECTORY
inline constexpr std::uint32_t kHijackDeleteChild = 0x40;     // FILE_DELETE_CHILD
inline constexpr std::uint32_t kHijackDelete = 0x10000;       // DELETE
inline constexpr std::uint32_t kHijackReadControl = 0x20000;  // READ_CONTROL
inline constexpr std::uint32_t kHijackWriteDac = 0x40000;     // WRITE_DAC
inline constexpr std::uint32_t kHijackWriteOwner = 0x80000;   // WRITE_OWNER
// The rights that let a principal replace a level: WRITE_DAC, DELETE, FILE_DELETE_CHILD,
// FILE_ADD_SUBDIRECTORY.
inline constexpr std::uint32_t kHijackRelevantRights = 0x50044;

// ACE types and flags the analysis looks at. A callback entry (a conditional one among them) has
// the layout of its plain kind with data after the SID: one that allows counts as allowing (its
// condition may hold); one that denies is not counted on (its condition may not).
inline constexpr std::uint8_t kHijackAccessAllowedAce = 0;
inline constexpr std::uint8_t kHijackAccessDeniedAce = 1;
inline constexpr std::uint8_t kHijackAccessAllowedCallbackAce = 9;
inline constexpr std::uint8_t kHijackAccessDeniedCallbackAce = 0xA;

// Generic rights in an access mask mapped to the file rights they stand for (GENERIC_ALL to
// FILE_ALL_ACCESS, GENERIC_WRITE to FILE_GENERIC_WRITE, GENERIC_READ to FILE_GENERIC_READ,
// GENERIC_EXECUTE to FILE_GENERIC_EXECUTE); the generic bits themselves are dropped.
std::uint32_t MapGenericFileRights(std::uint32_t mask) noexcept;
inline constexpr std::uint8_t kHijackInheritOnlyAce = 0x08;

enum class Verdict : std::uint8_t {
  Insecure = 0,          // at least one principal found
  PossiblyInsecure = 1,  // no principal, but some level could not be examined
  Secure = 2,
};

inline constexpr std::u16string_view kPrincipalReportHeader =
    u"The following is a list of principals with unauthorized rename access:\n";
inline constexpr std::u16string_view kErrorReportHeader =
    u"The following is of errors encountered during the security check:\n";

class PathHijackLevelReader;

namespace PathHijack {

// What the analysis trusts, built once per check (path_hijack_win.h builds it from the system).
struct Trust {
  // LocalSystem, TrustedInstaller, Administrators, the machine's Administrator account (when
  // known) and the four CREATOR SIDs, in this order.
  std::vector<Sid> sids;
  // The Windows directory and the Program Files directories, as the system names them.
  std::vector<ncstring> directories;
  // The deepest level (the directory itself) is not examined; its parents' rights still count
  // against it.
  bool excludeTarget = false;

  bool IsTrustedSid(const void* sid) const noexcept;
};

// A level that could not be examined, with the error it raised.
struct Error {
  WinApiError error;
  std::u16string_view level;  // a prefix of Result::path
};

// What one analysis found. The levels are views into `path`, so a result can be moved (the text
// stays where it is) but not copied.
struct Result {
  Result() = default;
  Result(Result&&) noexcept = default;
  Result& operator=(Result&&) noexcept = default;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  void Clear() noexcept;

  // The analysed path: its full path, or the path as given when that cannot be computed.
  ncstring path;
  // Every principal with unauthorized rename access, in SID order, and the levels concerned,
  // shortest first, each once.
  std::map<Sid, std::vector<std::u16string_view>> principals;
  std::vector<Error> errors;
};

// Replaces the result's path, principals and errors with those of the path. Each level is read
// through the reader; the full path is computed in the environment.
Verdict Analyze(Result& result, std::u16string_view path, const Trust& trust, const PathHijackLevelReader& reader,
                const FullPathEnvironment& environment);

// Insecure with principals, else PossiblyInsecure with errors, else Secure.
Verdict VerdictOf(const Result& result) noexcept;

// The name the principal report shows for a principal.
using PrincipalNamer = std::function<ncstring(const Sid&)>;

// Empty when no principal was found; else the header, then per principal two spaces, its name and
// "\n", and per level of it four spaces, the level and "\n".
ncstring PrincipalReport(const Result& result, std::u16string_view header, const PrincipalNamer& name);
// Empty without errors; else the header, then per error two spaces, the level, "\n", four spaces,
// the error's text and "\n".
ncstring ErrorReport(const Result& result, std::u16string_view header);

// "domain\name", or the name alone when the domain is empty.
ncstring AccountDisplayName(std::u16string_view domain, std::u16string_view name);

}  // namespace PathHijack

// The state of one analysis: the trust, the forms in which trusted directories may appear, the
// levels of the analysed path and the creation flag carried from one level to the next.
class PathHijackContext {
 public:
  struct PathInfo {
    std::u16string_view level;  // a prefix of the analysed path
    bool trusted = false;
  };

  // One ACE of a DACL as the analysis sees it; the SID points into the ACL (null for ACE types
  // whose layout is not that of an allow or deny ACE).
  struct Ace {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    const void* sid = nullptr;
  };

  // The analysed path must be a full path and outlive the context.
  PathHijackContext(const PathHijack::Trust& trust, std::u16string_view fullPath,
                    const FullPathEnvironment& environment);

  const PathHijack::Trust& GetTrust() const noexcept { return m_trust; }
  // For every trusted directory: its other form (extended-length or conventional) when it has
  // one, then its full path.
  const std::vector<ncstring>& TrustedForms() const noexcept { return m_trustedForms; }
  const std::vector<PathInfo>& Levels() const noexcept { return m_levels; }
  const Sid& Everyone() const noexcept { return m_everyone; }

  // Equal to a trusted form, or a parent of one (the form continues with a backslash right after
  // the level), compared ordinally without regard to case.
  bool IsTrustedLevel(std::u16string_view level) const;

  // The allow and deny ACEs that are not inherit-only and whose SID is not trusted, in order, with
  // generic rights mapped; an allowing callback ACE as an allow ACE, a denying one left out.
  std::vector<Ace> ExaminedAces(const std::vector<Ace>& dacl) const;

  // Some untrusted principal can create entries in the level just examined or change its
  // permissions. Starts at 0 when the path has a root (the root is the first level), else at 1.
  std::uint8_t creation = 0;

 private:
  const PathHijack::Trust& m_trust;
  std::vector<ncstring> m_trustedForms;
  std::vector<PathInfo> m_levels;
  Sid m_everyone;
};

// The rights that let a principal change a directory itself: write into it (FILE_ADD_FILE,
// FILE_ADD_SUBDIRECTORY), delete or rename it or what is in it (DELETE, FILE_DELETE_CHILD), or give
// itself any of those (WRITE_DAC, WRITE_OWNER).
inline constexpr std::uint32_t kDirectoryChangeRights = 0x2 | 0x4 | 0x40 | 0x10000 | 0x40000 | 0x80000;

// Who but the trusted principals may change a directory whose security was read back: an untrusted
// owner, and every principal an allow entry (not inherit-only; generic rights mapped; a callback
// entry counted) grants one of kDirectoryChangeRights; a missing DACL lets Everyone. Deny entries
// are not counted on. In SID order, each once.
std::vector<Sid> PrincipalsWhoCanChange(const void* owner, bool hasDacl, const std::vector<PathHijackContext::Ace>& aces,
                                        const PathHijack::Trust& trust);

// The levels of a path: its root (a drive root of three characters, a UNC root of server and share,
// or their extended-length forms; forward slashes count) when it has one, then every prefix that
// ends before a backslash or at the end. Doubled and trailing backslashes add no level.
std::vector<std::u16string_view> PathHijackLevels(std::u16string_view path, bool* hasRoot = nullptr);

// The owner's effective rights on one DACL: what an OWNER RIGHTS ACE leaves it, and whether
// another principal can take ownership when OWNER RIGHTS denies the owner what it was allowed.
struct OwnerRights {
  Sid ownerRights = OwnerRightsSid();
  // READ_CONTROL | WRITE_DAC without an OWNER RIGHTS ACE; what those ACEs allow once one exists.
  std::uint32_t mask = kHijackReadControl | kHijackWriteDac;
  bool present = false;   // the DACL has an OWNER RIGHTS ACE
  bool takeable = false;  // another principal can take ownership

  // Evaluates the examined ACEs for the owner (which may be null).
  void Evaluate(const void* owner, const std::vector<PathHijackContext::Ace>& aces);
};

// One level's owner and DACL as read, kept alive while the level is evaluated.
class PathHijackLevelSecurity {
 public:
  virtual ~PathHijackLevelSecurity() = default;
  // Null when the descriptor names no owner.
  virtual const void* Owner() const noexcept = 0;
  // False for a null DACL.
  virtual bool HasDacl() const noexcept = 0;
  // Every ACE of the DACL in order. Raises WinApiError.
  virtual std::vector<PathHijackContext::Ace> Aces() const = 0;
};

class PathHijackLevelReader {
 public:
  virtual ~PathHijackLevelReader() = default;
  // The owner and DACL of one level. Raises WinApiError (code 2 or 3 when it does not exist).
  virtual std::unique_ptr<PathHijackLevelSecurity> Read(std::u16string_view level) const = 0;
};

}  // namespace kesto
