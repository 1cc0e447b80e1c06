/*
 * Supplies the path analysis with its Windows data: the trusted SIDs and directories, and the
 * owner and DACL of a level. BuildTrust is run first and its result handed to Analyze, which puts
 * a SystemPathHijackLevelReader in front of the system-independent analysis. System functions for
 * both go through call objects passed in as parameters, with System() giving the ones that reach
 * Windows. Failures while collecting trusted directories just shorten the list, whereas a failed
 * security read is raised as WinApiError for the analysis to sort out.
 */
#include "security/path_hijack_win.h"

#include <aclapi.h>

#include <cstring>
#include <utility>

#include "security/account_lookup_win.h"
#include "support/datavect.h"
#include "support/exceptions.h"
#include "support/full_path_win.h"
#include "support/scoped_handle_win.h"
#include "support/win_text_win.h"
#include "support/wow64_redirection_win.h"

namespace kesto {
namespace {

// GetNamedSecurityInfoW sizes its own buffer; a system that keeps answering "insufficient buffer"
// is asked this many times before the answer counts as the level's error.
constexpr int kMaxSecurityInfoAttempts = 64;

constexpr REGSAM kQueryValue64 = KEY_QUERY_VALUE | KEY_WOW64_64KEY;  // 0x101
constexpr REGSAM kQueryValue32 = KEY_QUERY_VALUE | KEY_WOW64_32KEY;  // 0x201

// GetWindowsDirectoryW returns the length without terminator on success and the size needed when
// the buffer is too small, so `length < size` tells them apart. A 300-character directory answers
// 301 to the first buffer of 261; the second has 302 and gets 300.
ncstring ReadWindowsDirectory(const PathHijackTrustCalls& calls) {
  datavect<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const UINT size = static_cast<UINT>(buffer.size());
    const UINT length = calls.WindowsDirectory(buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return ncstring(FromWinText(buffer.data(), length));
    buffer = datavect<wchar_t>(length + 1);  // the length asked for includes the terminator
  }
  return {};
}

// "ProgramFilesDir" read in one registry view: taken only when both queries succeed and report
// REG_SZ; trailing nulls are removed, and an empty value gives nothing. Every failure is ignored.
void AddProgramFilesDirectory(const PathHijackTrustCalls& calls, REGSAM access, std::vector<ncstring>& directories) {
  HKEY opened = nullptr;
  if (calls.OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", access, &opened) !=
          ERROR_SUCCESS ||
      opened == nullptr) {
    return;
  }
  // Closes the key on every way out from here, including an exception from an allocation. It is
  // set up only after the open succeeded, so there is a key to close.
  struct KeyCloser {
    const PathHijackTrustCalls& calls;
    HKEY key;
    ~KeyCloser() { calls.CloseKey(key); }
  } closer{calls, opened};

  DWORD type = 0;
  DWORD size = 0;
  if (calls.QueryValue(opened, L"ProgramFilesDir", &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return;
  // The extra two bytes keep the buffer non-empty for a value of zero bytes. They are not
  // announced to the second query, so a value that has grown since the first one fails there and
  // is left out.
  datavect<std::uint8_t> data(static_cast<std::size_t>(size) + sizeof(wchar_t));
  if (calls.QueryValue(opened, L"ProgramFilesDir", &type, data.data(), &size) != ERROR_SUCCESS || type != REG_SZ) {
    return;
  }
  // Whole UTF-16 units only; an odd last byte is dropped. The registry counts stored terminators
  // too: "C:\X" with one null is 10 bytes, 5 units, and 4 after trimming.
  std::size_t length = size / sizeof(char16_t);
  datavect<char16_t> text(length + 1);
  std::memcpy(text.data(), data.data(), length * sizeof(char16_t));
  while (length > 0 && text[length - 1] == u'\0') --length;
  if (length == 0) return;
  directories.push_back(ncstring(text.data(), length));
}

// Owner and DACL point into the descriptor's memory block, so the three are kept together. The
// entries returned by Aces() hold SID pointers into the same block and must not outlive this
// object.
class SystemLevelSecurity : public PathHijackLevelSecurity {
 public:
  SystemLevelSecurity(UniqueLocalOf<PSECURITY_DESCRIPTOR> descriptor, PSID owner, PACL dacl)
      : m_descriptor(std::move(descriptor)), m_owner(owner), m_dacl(dacl) {}

  const void* Owner() const noexcept override { return m_owner; }
  bool HasDacl() const noexcept override { return m_dacl != nullptr; }

  std::vector<PathHijackContext::Ace> Aces() const override { return AclEntries(m_dacl); }

 private:
  UniqueLocalOf<PSECURITY_DESCRIPTOR> m_descriptor;
  PSID m_owner;
  PACL m_dacl;
};

}  // namespace

// Keeps the DACL's order, on which the effect of deny entries depends. The analysis calls it only
// after HasDacl() has ruled out a null DACL.
std::vector<PathHijackContext::Ace> AclEntries(PACL dacl) {
  std::vector<PathHijackContext::Ace> aces;
  ACL_SIZE_INFORMATION info{};
  if (!GetAclInformation(dacl, &info, sizeof(info), AclSizeInformation)) {
    throw WinApiError(GetLastError(), u"GetAclInformation()");
  }
  aces.reserve(info.AceCount);
  for (DWORD index = 0; index < info.AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) throw WinApiError(GetLastError(), u"GetAce()");
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    PathHijackContext::Ace ace;
    ace.type = header->AceType;
    ace.flags = header->AceFlags;
    // Other types, such as object entries with GUID fields before the SID, have a different
    // layout. They keep mask 0 and a null SID, and the analysis skips them by type.
    if (ace.type == ACCESS_ALLOWED_ACE_TYPE || ace.type == ACCESS_DENIED_ACE_TYPE ||
        ace.type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE || ace.type == ACCESS_DENIED_CALLBACK_ACE_TYPE) {
      // All have the layout of ACCESS_ALLOWED_ACE: the header, the mask, then the SID (a callback
      // entry's condition follows it).
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      ace.mask = allowed->Mask;
      ace.sid = &allowed->SidStart;
    }
    aces.push_back(ace);
  }
  return aces;
}

UINT PathHijackTrustCalls::WindowsDirectory(LPWSTR buffer, UINT size) const {
  return ::GetWindowsDirectoryW(buffer, size);
}
LSTATUS PathHijackTrustCalls::OpenKey(HKEY root, LPCWSTR subkey, REGSAM access, HKEY* key) const {
  return ::RegOpenKeyExW(root, subkey, 0, access, key);
}
LSTATUS PathHijackTrustCalls::QueryValue(HKEY key, LPCWSTR name, DWORD* type, BYTE* data, DWORD* size) const {
  return ::RegQueryValueExW(key, name, nullptr, type, data, size);
}
LSTATUS PathHijackTrustCalls::CloseKey(HKEY key) const { return ::RegCloseKey(key); }
bool PathHijackTrustCalls::IsUnderWow64() const { return ZARoz::IsProcessUnderWow64(); }
std::optional<Sid> PathHijackTrustCalls::MachineAdministrator() const { return MachineAdministratorSid(); }

const PathHijackTrustCalls& PathHijackTrustCalls::System() {
  static const PathHijackTrustCalls calls;
  return calls;
}

// Backup semantics are required to open a directory at all, and sharing every mode avoids
// conflicts with handles others hold. READ_CONTROL is enough for the owner and DACL.
DWORD PathHijackSecurityCalls::ReadOwnerAndDacl(LPCWSTR path, PSID* owner, PACL* dacl,
                                                    PSECURITY_DESCRIPTOR* descriptor) const {
  // The level itself, by a handle: a link is judged as what it is, not as what it leads to
  // (whoever may change a link may send the path elsewhere).
  const UniqueFileHandle level(CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!level) return GetLastError();
  // GetSecurityInfo returns its error code directly, while a failed open has to fetch it from the
  // thread, so the caller sees one kind of status. The descriptor is a separate allocation and
  // stays valid after the handle closes.
  return ::GetSecurityInfo(level.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, owner,
                           nullptr, dacl, nullptr, descriptor);
}

const PathHijackSecurityCalls& PathHijackSecurityCalls::System() {
  static const PathHijackSecurityCalls calls;
  return calls;
}

std::unique_ptr<PathHijackLevelSecurity> SystemPathHijackLevelReader::Read(std::u16string_view level) const {
  const ncstring path(level);  // the level is a prefix: the call needs it terminated
  for (int attempt = 1;; ++attempt) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    // Declared inside the loop so that each attempt starts with an empty holder and null pointers.
    UniqueLocalOf<PSECURITY_DESCRIPTOR> descriptor;
    const DWORD status = m_calls->ReadOwnerAndDacl(WinText(path), &owner, &dacl, descriptor.Put());
    if (status == ERROR_SUCCESS) {
      // Moving the holder leaves the block where it is, so owner and dacl remain valid.
      return std::make_unique<SystemLevelSecurity>(std::move(descriptor), owner, dacl);
    }
    // Any other status is raised at once. Codes 2 and 3 reach Analyze this way and end its walk at
    // a level that does not exist.
    if (status != ERROR_INSUFFICIENT_BUFFER || attempt == kMaxSecurityInfoAttempts) {
      throw WinApiError(status, u"GetNamedSecurityInfo()");
    }
  }
}

namespace PathHijack {

Trust BuildTrust(const PathHijackTrustCalls& calls) {
  Trust trust;
  trust.sids.push_back(LocalSystemSid());
  trust.sids.push_back(TrustedInstallerSid());
  trust.sids.push_back(AdministratorsSid());
  // When the account cannot be determined it is simply not listed, and rights it holds are
  // reported like any other principal's.
  if (std::optional<Sid> administrator = calls.MachineAdministrator(); administrator && !administrator->Empty()) {
    trust.sids.push_back(std::move(*administrator));
  }
  trust.sids.push_back(CreatorOwnerSid());
  trust.sids.push_back(CreatorGroupSid());
  trust.sids.push_back(CreatorOwnerServerSid());
  trust.sids.push_back(CreatorGroupServerSid());

  if (ncstring windows = ReadWindowsDirectory(calls); !windows.empty()) trust.directories.push_back(std::move(windows));
  // Under WOW64 the default view is the 32-bit one, so both views are named explicitly to find
  // both Program Files directories.
  if (calls.IsUnderWow64()) {
    AddProgramFilesDirectory(calls, kQueryValue64, trust.directories);
    AddProgramFilesDirectory(calls, kQueryValue32, trust.directories);
  } else {
    AddProgramFilesDirectory(calls, KEY_QUERY_VALUE, trust.directories);
  }
  return trust;
}

Verdict Analyze(Result& result, std::u16string_view path, const Trust& trust) {
  return Analyze(result, path, trust, PathHijackSecurityCalls::System());
}

Verdict Analyze(Result& result, std::u16string_view path, const Trust& trust, const PathHijackSecurityCalls& calls) {
  // The reader is needed only during this call: the result keeps views into its own path and
  // copies of SIDs, nothing from the reader.
  const SystemPathHijackLevelReader reader(calls);
  return Analyze(result, path, trust, reader, SystemFullPathEnvironment());
}

ncstring PrincipalName(const Sid& sid) {
  LookedUpName lookup;
  // A SID without a resolvable account, for instance a deleted one, is shown as its text, so the
  // report still identifies it.
  if (!lookup.Lookup(sid.Ptr())) return sid.Text();
  return AccountDisplayName(lookup.Domain().view(), lookup.Name().view());
}

ncstring PrincipalReport(const Result& result, std::u16string_view header) {
  return PrincipalReport(result, header, [](const Sid& sid) { return PrincipalName(sid); });
}

}  // namespace PathHijack
}  // namespace kesto
