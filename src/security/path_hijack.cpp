/*
 * Decides who, apart from the trusted accounts, could rename or replace a directory on a path, and
 * writes the findings up as text. Analyze splits the full path into levels from the root down, has
 * the reader fetch the owner and DACL of a level, and lets EvaluateLevel report principals against
 * that level or its child. The flag context.creation links the steps: what one level leaves in it,
 * the next reads as `prev`, so the levels must be visited in order. The reported levels are views
 * into result.path, which has to stay unchanged while they are in use.
 */
#include "security/path_hijack.h"

#include <algorithm>
#include <utility>

#include "support/ordinal_compare.h"
#include "support/path_forms.h"

namespace kesto {
namespace {

constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;

// Null matches nothing, not even another null, so a missing owner is never taken for an entry
// without a SID.
bool SameSid(const void* a, const void* b) noexcept { return a != nullptr && b != nullptr && Sid::Compare(a, b) == 0; }

// Adds the level to the principal's list unless the level is trusted; the list stays ordered by
// length (levels are prefixes of one path, so that is also their order in the path).
void Report(PathHijack::Result& result, const PathHijackContext& context, const void* principal, std::size_t level) {
  const PathHijackContext::PathInfo& info = context.Levels()[level];
  // This check has to come before the map is indexed: operator[] creates the principal's entry,
  // and VerdictOf calls a result insecure as soon as the map has one.
  if (info.trusted) return;
  std::vector<std::u16string_view>& levels = result.principals[Sid(principal)];
  const auto at = std::lower_bound(levels.begin(), levels.end(), info.level,
                                   [](std::u16string_view a, std::u16string_view b) { return a.size() < b.size(); });
  // The same level can arrive twice, as the child of its parent and then in its own turn. Prefixes
  // of one path with equal length are equal, so comparing sizes is enough.
  if (at != levels.end() && at->size() == info.level.size()) return;
  levels.insert(at, info.level);
}

// SID -> denied mask; entries for the same SID are ORed.
class DenyMap {
 public:
  void Add(const void* sid, std::uint32_t mask) {
    if (sid != nullptr) m_masks[Sid(sid)] |= mask;
  }
  // Gives the bits denied so far. The walks add a deny entry when they reach it, so it weakens
  // only the allow entries after it, as in a Windows access check.
  std::uint32_t Of(const void* sid) const {
    if (sid == nullptr) return 0;
    const auto found = m_masks.find(Sid(sid));
    return found == m_masks.end() ? 0 : found->second;
  }

 private:
  std::map<Sid, std::uint32_t> m_masks;
};

// One level whose owner and DACL were read: who of the untrusted principals can replace it or its
// child, and whether its DACL lets one create entries here.
// `prev` is the parent's creation flag; the level's own flag starts cleared.
void EvaluateLevel(PathHijack::Result& result, PathHijackContext& context, std::size_t i, bool prev,
                   const PathHijackLevelSecurity& security) {
  // With excludeTarget the last level is never evaluated itself but is still in Levels(), so its
  // parent can report principals against it here.
  const bool hasNext = i + 1 < context.Levels().size();
  auto reportHereAndBelow = [&](const void* principal, bool here, bool below) {
    if (here) Report(result, context, principal, i);
    if (below && hasNext) Report(result, context, principal, i + 1);
  };

  if (!security.HasDacl()) {
    // A null DACL grants everything to everyone.
    reportHereAndBelow(context.Everyone().Ptr(), prev, true);
    context.creation = 1;
    return;
  }

  const void* owner = security.Owner();
  // Aces() can raise WinApiError. It runs before anything is reported for a level that has a DACL,
  // so a failed read leaves no partial findings.
  const std::vector<PathHijackContext::Ace> aces = context.ExaminedAces(security.Aces());
  OwnerRights rights;
  rights.Evaluate(owner, aces);
  const PathHijack::Trust& trust = context.GetTrust();
  const bool ownerTrusted = trust.IsTrustedSid(owner);

  // An owner can always rewrite the DACL unless OWNER RIGHTS says otherwise. A descriptor without
  // an owner gives nobody those implicit rights.
  if (!rights.present && owner != nullptr && !ownerTrusted) {
    reportHereAndBelow(owner, prev, true);
    context.creation = 1;
  }

  const void* ownerRightsSid = rights.ownerRights.Ptr();
  const void* everyone = context.Everyone().Ptr();
  const std::uint32_t ownerMask = rights.mask;
  DenyMap denied;
  for (const PathHijackContext::Ace& ace : aces) {
    if (ace.type == kHijackAccessDeniedAce) {
      denied.Add(ace.sid, ace.mask);
      // A deny for OWNER RIGHTS also binds the owner's own SID, so later allow entries naming the
      // owner lose those bits. With takeable set this is not relied on, because the deny follows
      // ownership to whoever takes it.
      if (rights.present && !rights.takeable && SameSid(ace.sid, ownerRightsSid)) denied.Add(owner, ace.mask);
      continue;
    }
    const bool ownerAce = rights.present && SameSid(ace.sid, ownerRightsSid);
    // ExaminedAces filters by the SID in the entry, which here is OWNER RIGHTS and not the owner,
    // so a trusted owner has to be skipped at this point.
    if (ownerAce && ownerTrusted) continue;
    std::uint32_t relevant = kHijackRelevantRights;
    if (!ownerAce && (ownerMask & kHijackRelevantRights) != 0 && !SameSid(ace.sid, owner)) {
      relevant |= kHijackWriteOwner;  // it could take ownership, and with it the owner's rights
    }
    std::uint32_t c = ace.mask & relevant;
    if (c == 0) continue;
    c &= ~denied.Of(ace.sid);
    // A deny for Everyone counts against whichever principal the allow entry names.
    c &= ~denied.Of(everyone);
    if (ownerAce) c &= ~denied.Of(owner);
    const void* principal = ownerAce ? owner : ace.sid;
    // Such a principal is judged by ownerMask as well as by its own bits. Without an OWNER RIGHTS
    // entry ownerMask is 0x60000, whose WRITE_DAC bit alone reports the child and sets the
    // creation flag.
    const bool ow = !ownerAce && (c & kHijackWriteOwner) != 0;
    auto has = [](std::uint32_t mask, std::uint32_t bits) { return (mask & bits) != 0; };
    auto hasAll = [](std::uint32_t mask, std::uint32_t bits) { return (mask & bits) == bits; };
    // Swapping a child needs both rights, 0x44, hence hasAll; one bit is enough in the two masks
    // below. An allow mask of 0x1301BF with no denies gives c = 0x10004: DELETE reports this level
    // if prev is set, 0x4 alone does not report the child, but it sets the creation flag.
    constexpr std::uint32_t kCreateAndDelete = kHijackAddSubdirectory | kHijackDeleteChild;
    constexpr std::uint32_t kChangeOrRemove = kHijackDelete | kHijackWriteDac;
    constexpr std::uint32_t kOpenUp = kHijackWriteDac | kHijackAddSubdirectory;

    // Removing this level matters only when a substitute can be created in the parent, which is
    // what prev says. The child needs no such condition, since the rights tested for it cover both
    // steps.
    const bool here = prev && (has(c, kChangeOrRemove) || (ow && has(ownerMask, kChangeOrRemove)));
    const bool below = has(c, kHijackWriteDac) || hasAll(c, kCreateAndDelete) ||
                       (ow && (has(ownerMask, kHijackWriteDac) || hasAll(ownerMask, kCreateAndDelete)));
    if (principal != nullptr) reportHereAndBelow(principal, here, below);
    if (has(c, kOpenUp) || (ow && has(ownerMask, kOpenUp))) context.creation = 1;
  }
}

}  // namespace

namespace PathHijack {

bool Trust::IsTrustedSid(const void* sid) const noexcept {
  if (sid == nullptr) return false;
  return std::any_of(sids.begin(), sids.end(), [sid](const Sid& trusted) { return SameSid(trusted.Ptr(), sid); });
}

void Result::Clear() noexcept {
  principals.clear();
  errors.clear();
  path.clear();
}

Verdict VerdictOf(const Result& result) noexcept {
  // Principals outrank errors: one proven finding settles the verdict even if other levels could
  // not be read.
  if (!result.principals.empty()) return Verdict::Insecure;
  if (!result.errors.empty()) return Verdict::PossiblyInsecure;
  return Verdict::Secure;
}

Verdict Analyze(Result& result, std::u16string_view path, const Trust& trust, const PathHijackLevelReader& reader,
                const FullPathEnvironment& environment) {
  result.Clear();
  result.path = FullPath(path, environment);
  PathHijackContext context(trust, result.path.view(), environment);

  std::size_t count = context.Levels().size();
  if (trust.excludeTarget && count > 0) --count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string_view level = context.Levels()[i].level;
    const bool prev = context.creation != 0;
    // Cleared before the read, so a level that fails does not pass its parent's flag on to its
    // child.
    context.creation = 0;
    try {
      const std::unique_ptr<PathHijackLevelSecurity> security = reader.Read(level);
      EvaluateLevel(result, context, i, prev, *security);
    } catch (const WinApiError& error) {
      const auto code = static_cast<std::uint32_t>(error.Code());
      // The levels above have been judged by now, including what they allow against this missing
      // child, so their findings stand.
      if (code == kErrorFileNotFound || code == kErrorPathNotFound) break;  // nothing deeper exists
      if (context.Levels()[i].trusted) {
        // No error is recorded for a trusted level, so the unknown is carried on instead: the next
        // level is judged as if entries could be created here. An untrusted level records its
        // error, which already rules out Secure.
        context.creation = 1;
      } else {
        result.errors.push_back(Error{error, level});
      }
    }
  }
  return VerdictOf(result);
}

ncstring AccountDisplayName(std::u16string_view domain, std::u16string_view name) {
  if (domain.empty()) return ncstring(name);
  ncstring text(domain);
  text += u'\\';
  text += name;
  return text;
}

ncstring PrincipalReport(const Result& result, std::u16string_view header, const PrincipalNamer& name) {
  ncstring text;
  if (result.principals.empty()) return text;
  text += header;
  for (const auto& [sid, levels] : result.principals) {
    text += u"  ";
    text += name(sid);
    text += u'\n';
    for (std::u16string_view level : levels) {
      text += u"    ";
      text += level;
      text += u'\n';
    }
  }
  return text;
}

ncstring ErrorReport(const Result& result, std::u16string_view header) {
  ncstring text;
  if (result.errors.empty()) return text;
  text += header;
  for (const Error& error : result.errors) {
    text += u"  ";
    text += error.level;
    text += u"\n    ";
    text += error.error.Description();
    text += u'\n';
  }
  return text;
}

}  // namespace PathHijack

std::vector<Sid> PrincipalsWhoCanChange(const void* owner, bool hasDacl, const std::vector<PathHijackContext::Ace>& aces,
                                        const PathHijack::Trust& trust) {
  std::vector<Sid> found;
  // Keeps the vector sorted and free of duplicates by inserting at the lower bound, so an owner
  // who also has an allow entry appears once.
  const auto add = [&found](const void* sid) {
    Sid principal(sid);
    const auto at = std::lower_bound(found.begin(), found.end(), principal);
    if (at == found.end() || !(*at == principal)) found.insert(at, std::move(principal));
  };
  if (owner != nullptr && !trust.IsTrustedSid(owner)) add(owner);
  if (!hasDacl) {
    add(EveryoneSid().Ptr());
    return found;
  }
  // These are raw entries, not the output of ExaminedAces, so callback types, inherit-only flags
  // and generic bits are dealt with here. Ignoring denies can name too many principals but not too
  // few.
  for (const PathHijackContext::Ace& ace : aces) {
    const bool allows = ace.type == kHijackAccessAllowedAce || ace.type == kHijackAccessAllowedCallbackAce;
    if (!allows || (ace.flags & kHijackInheritOnlyAce) != 0 || ace.sid == nullptr) continue;
    if (trust.IsTrustedSid(ace.sid)) continue;
    // Read and execute, 0x1200A9, shares no bit with 0xD0046 and is passed over; GENERIC_WRITE
    // becomes 0x120116 and matches through 0x2 and 0x4.
    if ((MapGenericFileRights(ace.mask) & kDirectoryChangeRights) != 0) add(ace.sid);
  }
  return found;
}

std::vector<std::u16string_view> PathHijackLevels(std::u16string_view path, bool* hasRoot) {
  std::vector<std::u16string_view> levels;
  const std::u16string_view root = GetPathRoot(path, true);
  if (hasRoot != nullptr) *hasRoot = !root.empty();
  if (!root.empty()) levels.push_back(root);
  std::size_t at = root.size();
  // Each round skips backslashes, then takes one name. "C:\a\\b\" starts after the root "C:\" and
  // yields "C:\a" and "C:\a\\b"; the trailing backslash ends the loop without another level.
  for (;;) {
    while (at < path.size() && path[at] == u'\\') ++at;
    if (at == path.size()) break;
    while (at < path.size() && path[at] != u'\\') ++at;
    levels.push_back(path.substr(0, at));
  }
  return levels;
}

PathHijackContext::PathHijackContext(const PathHijack::Trust& trust, std::u16string_view fullPath,
                                     const FullPathEnvironment& environment)
    : m_trust(trust), m_everyone(EveryoneSid()) {
  // Trusted directories are matched as text, so each is stored in both its conventional and
  // extended-length form where one converts to the other. The list must be complete before the
  // levels are classified below.
  for (const ncstring& directory : trust.directories) {
    ncstring full = FullPath(directory.view(), environment);
    ncstring other;
    if (IsExtendedLength(full.view())) {
      if (FromExtendedLength(full.view(), &other) == kPathConverted) m_trustedForms.push_back(std::move(other));
    } else if (const int converted = ToExtendedLength(full.view(), kExtendAlways, other);
               converted == kPathConverted || converted == kPathConvertedDriveRoot) {
      m_trustedForms.push_back(std::move(other));
    }
    m_trustedForms.push_back(std::move(full));
  }
  bool hasRoot = false;
  for (std::u16string_view level : PathHijackLevels(fullPath, &hasRoot)) {
    m_levels.push_back(PathInfo{level, IsTrustedLevel(level)});
  }
  // Without a root there is no examined parent to clear the first level, so creation is assumed
  // possible.
  creation = hasRoot ? 0 : 1;
}

bool PathHijackContext::IsTrustedLevel(std::u16string_view level) const {
  for (const ncstring& form : m_trustedForms) {
    const std::u16string_view text = form.view();
    // Form "D:\Sys\Windows" trusts level "D:\Sys", as text[6] is a backslash, but not "D:\Sy",
    // where text[5] is 's'. A level longer than the form, such as a subdirectory of it, is not
    // trusted by it.
    if (text.size() == level.size()) {
      if (CompareOrdinalIgnoreCase(text, level) == 0) return true;
    } else if (text.size() > level.size() && text[level.size()] == u'\\' &&
               CompareOrdinalIgnoreCase(text.substr(0, level.size()), level) == 0) {
      return true;
    }
  }
  return false;
}

std::uint32_t MapGenericFileRights(std::uint32_t mask) noexcept {
  constexpr std::uint32_t kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kGenericExecute = 0x20000000,
                          kGenericAll = 0x10000000;
  // The generic bits overlap none of the rights tested later: unmapped, GENERIC_ALL would give 0
  // against 0x50044 and the entry would be missed.
  std::uint32_t mapped = mask & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
  if ((mask & kGenericAll) != 0) mapped |= 0x1F01FF;      // FILE_ALL_ACCESS
  if ((mask & kGenericWrite) != 0) mapped |= 0x120116;    // FILE_GENERIC_WRITE
  if ((mask & kGenericRead) != 0) mapped |= 0x120089;     // FILE_GENERIC_READ
  if ((mask & kGenericExecute) != 0) mapped |= 0x1200A0;  // FILE_GENERIC_EXECUTE
  return mapped;
}

std::vector<PathHijackContext::Ace> PathHijackContext::ExaminedAces(const std::vector<Ace>& dacl) const {
  std::vector<Ace> examined;
  for (const Ace& ace : dacl) {
    std::uint8_t type = ace.type;
    // After this only plain allow and deny entries remain, which lets the later walks treat
    // whatever is not a deny as an allow.
    if (type == kHijackAccessAllowedCallbackAce) type = kHijackAccessAllowedAce;
    if (type != kHijackAccessAllowedAce && type != kHijackAccessDeniedAce) continue;
    if ((ace.flags & kHijackInheritOnlyAce) != 0) continue;
    if (ace.sid == nullptr || m_trust.IsTrustedSid(ace.sid)) continue;
    Ace kept = ace;
    kept.type = type;
    kept.mask = MapGenericFileRights(ace.mask);
    examined.push_back(kept);
  }
  return examined;
}

void OwnerRights::Evaluate(const void* owner, const std::vector<PathHijackContext::Ace>& aces) {
  mask = kHijackReadControl | kHijackWriteDac;
  present = false;
  takeable = false;
  std::uint32_t ownerDenied = 0;
  std::uint32_t ownerRightsDenied = 0;
  std::uint32_t ownerAllowed = 0;
  std::uint32_t ownerAllowedNet = 0;
  const void* ownerRightsSid = ownerRights.Ptr();
  for (const PathHijackContext::Ace& ace : aces) {
    const bool deny = ace.type == kHijackAccessDeniedAce;
    if (SameSid(ace.sid, owner)) {
      if (deny) {
        ownerDenied |= ace.mask;
      } else {
        // Two tallies are kept: what the owner's own entries allow, and what is left once earlier
        // OWNER RIGHTS denies are taken off. Their difference is what OWNER RIGHTS withheld.
        const std::uint32_t allowed = ace.mask & ~ownerDenied;
        ownerAllowed |= allowed;
        ownerAllowedNet |= allowed & ~ownerRightsDenied;
      }
    } else if (SameSid(ace.sid, ownerRightsSid)) {
      if (!present) {
        // The first OWNER RIGHTS entry, even a deny, replaces the implicit READ_CONTROL and
        // WRITE_DAC; from then on only its allow entries add to the mask.
        mask = 0;
        present = true;
      }
      if (deny) {
        ownerRightsDenied |= ace.mask;
      } else {
        mask |= ace.mask & ~ownerRightsDenied;
      }
    }
  }
  // If OWNER RIGHTS denies 0x40 and a later entry allows the owner 0x40, the tallies are 0x40 and
  // 0, so the search for someone able to take ownership goes ahead.
  if (((ownerAllowed & ~ownerAllowedNet) & kHijackRelevantRights) == 0) return;

  // OWNER RIGHTS took from the owner rights it was allowed: whoever can take ownership gets them.
  DenyMap denied;
  for (const PathHijackContext::Ace& ace : aces) {
    if ((ace.mask & kHijackWriteOwner) == 0 || SameSid(ace.sid, owner) || SameSid(ace.sid, ownerRightsSid)) continue;
    if (ace.type == kHijackAccessDeniedAce) {
      // Only entries containing WRITE_OWNER get this far, so a nonzero mask for a SID means that
      // right was denied to it earlier.
      denied.Add(ace.sid, ace.mask);
    } else if (denied.Of(ace.sid) == 0) {
      takeable = true;
      return;
    }
  }
}

}  // namespace kesto
