/*
 * Decides whether an installation directory may be used, then creates it or takes it over with a
 * protected access list and verifies the result. The constructor runs the steps in order: Check
 * resolves and judges the path, MakeInstallDir makes the directory at the resolved target,
 * SecureExisting rewrites the security of one that was already there, and ReadBack examines what
 * the system really stored. Check leaves m_resolution and m_existingAtCheck behind, and the later
 * steps rely on them, so it has to come first. The security calls go through
 * SecureInstallDirCalls, and findings that were accepted gather in m_accepted.
 */
#include "operations/make_secure_install_dir_win.h"

#include <aclapi.h>
#include <shlobj.h>

#include "installer/exit_codes.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "installer/run_exit.h"
#include "security/path_hijack_win.h"
#include "security/process_privilege_win.h"
#include "security/security_descriptor_win.h"
#include "support/exceptions.h"
#include "support/full_path_win.h"
#include "support/nc_err.h"
#include "support/open_file_win.h"
#include "support/out_stream.h"
#include "support/path_forms.h"
#include "support/scoped_handle_win.h"
#include "support/system_paths_win.h"
#include "support/volume_path_win.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

// WRITE_DAC and WRITE_OWNER allow the list and the owner to be set; READ_CONTROL lets
// SecureExisting read the owner back through the same handle.
constexpr DWORD kSecuringAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER;

// The path made absolute as the process reads it; as given when that fails.
ncstring Absolute(std::u16string_view path) {
  std::optional<ncstring> full = TryMakeAbsolutePath(path);
  return full ? std::move(*full) : ncstring(path);
}

InstallDirResolution Resolve(std::u16string_view path, const SecureInstallDirCalls& calls) {
  const ncstring full = Absolute(path);
  return ResolveInstallDir(full.view(), [&calls](std::u16string_view level) { return calls.LookAt(level); });
}

// Why the directory may never be installed into; empty when it may.
ncstring Refusal(const InstallDirResolution& resolution, const SecureInstallDirCalls& calls) {
  if (resolution.directoryIsLink) return LinkInstallDirRefusal(resolution);
  const SystemFolders system = calls.SystemFoldersOfMachine();
  // Both spellings are tested: the given path may name a system folder outright, or it may lead to
  // one through a link, which only the final path shows.
  for (const ncstring* path : {&resolution.finalPath, &resolution.asGiven}) {
    const ncstring kind = SystemFolderKind(path->view(), system);
    if (!kind.empty()) {
      return ncstring(u"Installation directory is insecure: \"") + *path + u"\" is " + kind +
             u"; the installation would take it over.";
    }
  }
  return {};
}

// The end of a run refused outright: no question, no "-force" note.
[[noreturn]] void EndRefused(std::u16string_view message, bool checkOnly, const MessagePrompt& prompt) {
  const InstallerState& state = InstallerState::Get();
  // In check-only mode the message box is the only report, so it appears even when the run is not
  // interactive, and nothing is written to the output.
  if (checkOnly || state.m_interactive) prompt(kMbIconError, message);
  if (!checkOnly) {
    OutStream& out = StdOut();
    out.Write(u"ERROR: ");
    out.WriteLine(message);
    out.WriteLine(u"Aborting...");
    out.EndLine();
  }
  throw SilentExit{exit_code::kDirectoryNotSecured};
}

// Two analyses as one: the worse verdict, the reports one after the other.
InstallDirAnalysis Merged(InstallDirAnalysis first, const InstallDirAnalysis& second) {
  // The verdicts are numbered from worst to best, so the smaller one wins: a link path that is
  // kInsecure (0) and a target that is kSecure (2) give kInsecure.
  if (second.verdict < first.verdict) first.verdict = second.verdict;
  first.principalReport += second.principalReport;
  first.errorReport += second.errorReport;
  return first;
}

// Held while the existing directory is secured; not having it is no failure by itself.
class TakeOwnership {
 public:
  // Remembers whether the privilege was obtained, so that the destructor gives back only what was
  // taken. Copying is barred because a copy would release it a second time.
  explicit TakeOwnership(const SecureInstallDirCalls& calls) : m_calls(calls), m_held(calls.EnableTakeOwnership()) {}
  ~TakeOwnership() {
    if (m_held) m_calls.ReleaseTakeOwnership();
  }
  TakeOwnership(const TakeOwnership&) = delete;
  TakeOwnership& operator=(const TakeOwnership&) = delete;

 private:
  const SecureInstallDirCalls& m_calls;
  const bool m_held;
};

}  // namespace

// The reason for a failure is dropped. Check takes false as "unknown" and goes on to the analysis;
// only flags that were really read can show that the volume keeps no access lists.
bool SecureInstallDirCalls::FileSystemFlags(std::u16string_view path, DWORD& flags) const {
  NcErr error;
  return TryGetFileSystemFlags(flags, path, error);
}

InstallDirAnalysis SecureInstallDirCalls::Analyze(std::u16string_view path, bool excludeTarget) const {
  PathHijack::Trust trust = PathHijack::BuildTrust();
  trust.excludeTarget = excludeTarget;
  PathHijack::Result result;
  InstallDirAnalysis analysis;
  switch (PathHijack::Analyze(result, path, trust)) {
    case Verdict::Insecure:
      analysis.verdict = InstallDirAnalysis::kInsecure;
      break;
    case Verdict::PossiblyInsecure:
      analysis.verdict = InstallDirAnalysis::kPossiblyInsecure;
      break;
    default:
      analysis.verdict = InstallDirAnalysis::kSecure;
      break;
  }
  if (!result.principals.empty()) analysis.principalReport = PathHijack::PrincipalReport(result, kPrincipalReportHeader);
  if (!result.errors.empty()) analysis.errorReport = PathHijack::ErrorReport(result, kErrorReportHeader);
  return analysis;
}

InstallDirLevel SecureInstallDirCalls::LookAt(std::u16string_view level) const {
  InstallDirLevel state;
  const ncstring path(level);
  const DWORD attributes = GetFileAttributesW(WinText(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return state;
  state.exists = true;
  // GetFileAttributesW describes the link itself and not its destination, which is why the
  // destination needs the handle opened below. That handle needs FILE_FLAG_BACKUP_SEMANTICS,
  // without which CreateFileW does not open directories.
  state.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Through the link, if it is one: where the name leads now.
  const UniqueFileHandle through(CreateFileW(WinText(path), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (through) {
    try {
      state.finalPath = ToConventionalForm(GetOpenFilePath(through.Get()).view());
    } catch (const WException&) {
      // Unknown: a link's destination stays unnamed.
    }
  }
  return state;
}

SystemFolders SecureInstallDirCalls::SystemFoldersOfMachine() const {
  SystemFolders system;
  // Trailing backslashes go so that the folders are stored in one form: "C:\Windows\" becomes
  // "C:\Windows", but "C:\" with its three characters keeps its backslash, since "C:" alone would
  // mean something else. An empty path, as shellFolder returns on failure, is not added.
  const auto add = [&system](ncstring path, const char16_t* what) {
    while (path.size() > 3 && path.view().back() == u'\\') path.pop_back();
    if (!path.empty()) system.folders.push_back(NamedFolder{std::move(path), ncstring(what)});
  };
  const auto shellFolder = [](int csidl) {
    wchar_t buffer[MAX_PATH + 1] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))
               ? ncstring(FromWinText(buffer))
               : ncstring();
  };
  add(shellFolder(CSIDL_WINDOWS), u"the Windows directory");
  add(SystemDirectory(), u"the system directory");
  add(SystemWow64Directory(), u"the 32-bit system directory");
  add(shellFolder(CSIDL_PROGRAM_FILES), u"the Program Files directory");
  add(shellFolder(CSIDL_PROGRAM_FILESX86), u"the Program Files directory");
  add(shellFolder(CSIDL_PROGRAM_FILES_COMMON), u"the Common Files directory");
  add(shellFolder(CSIDL_PROGRAM_FILES_COMMONX86), u"the Common Files directory");
  add(shellFolder(CSIDL_COMMON_APPDATA), u"the folder of the machine's program data");
  // The native ones of a 32-bit installer on 64-bit Windows, which the shell folders above name
  // by their 32-bit counterparts.
  HKEY key = nullptr;
  // KEY_WOW64_64KEY selects the 64-bit view of the registry even for a 32-bit process. If the key
  // cannot be opened, the list simply keeps the shell folders.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    const UniqueKey opened(key);
    for (const auto& [name, what] : {std::pair<const wchar_t*, const char16_t*>{L"ProgramW6432Dir", u"the Program Files directory"},
                                     {L"CommonW6432Dir", u"the Common Files directory"}}) {
      wchar_t value[MAX_PATH + 1] = {};
      // One character less than the buffer holds: a registry string may be stored without its
      // terminator, and the last element, zero from the initialization, then ends it.
      DWORD size = sizeof(value) - sizeof(wchar_t);
      DWORD type = 0;
      if (RegQueryValueExW(opened.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
          type == REG_SZ) {
        add(ncstring(FromWinText(value)), what);
      }
    }
  }
  // The profiles: the folder above this user's profile, as the system names them.
  ncstring profile = shellFolder(CSIDL_PROFILE);
  add(profile, u"a user profile");
  system.profiles = SplitPath(profile.view()).parent;
  return system;
}

HANDLE SecureInstallDirCalls::OpenDirectory(LPCWSTR path, DWORD access) const {
  UniqueFileHandle opened(CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (!opened) return INVALID_HANDLE_VALUE;
  // Because of FILE_FLAG_OPEN_REPARSE_POINT the handle of a link describes the link. The
  // attributes are taken from the handle and from the name, and a reparse point in either one
  // refuses the directory. ERROR_DIRECTORY is set by hand because the open itself succeeded and
  // left no error that callers could report.
  BY_HANDLE_FILE_INFORMATION information{};
  const DWORD nameAttributes = GetFileAttributesW(path);
  if (!GetFileInformationByHandle(opened.Get(), &information) || nameAttributes == INVALID_FILE_ATTRIBUTES ||
      ((information.dwFileAttributes | nameAttributes) & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  return opened.Release();
}

DWORD SecureInstallDirCalls::SetSecurity(HANDLE directory, SECURITY_INFORMATION info, PSID owner, PACL dacl) const {
  return SetSecurityInfo(directory, SE_FILE_OBJECT, info, owner, nullptr, dacl, nullptr);
}

DWORD SecureInstallDirCalls::ReadSecurity(HANDLE directory, ReadBackSecurity& security) const {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  UniqueLocalOf<PSECURITY_DESCRIPTOR> descriptor;
  const DWORD status = GetSecurityInfo(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, descriptor.Put());
  if (status != ERROR_SUCCESS) return status;
  // Filled locally and handed over only at the end, so a failure leaves the caller's structure
  // untouched.
  ReadBackSecurity read;
  if (owner != nullptr) read.owner = Sid(owner);
  // A null DACL is not an empty one: Windows grants everyone full access without a list, while an
  // empty list grants nobody anything. The flag keeps the two apart, as both leave the entries
  // empty.
  read.hasDacl = dacl != nullptr;
  if (dacl != nullptr) {
    try {
      read.aces = AclEntries(dacl);
    } catch (const WinApiError& error) {
      return static_cast<DWORD>(error.Code());
    }
    // The entries point into the descriptor, which goes: each gets its own copy of its SID.
    read.sids.reserve(read.aces.size());
    for (PathHijackContext::Ace& ace : read.aces) {
      if (ace.sid == nullptr) continue;
      read.sids.emplace_back(ace.sid);
    }
    // A second pass, taken once the vector has stopped growing, so that no pointer refers to
    // storage that was moved. Both passes skip entries without a SID, which keeps the index in
    // step: of three entries with the middle one null, the first gets sids[0] and the third
    // sids[1].
    std::size_t next = 0;
    for (PathHijackContext::Ace& ace : read.aces) {
      if (ace.sid != nullptr) ace.sid = read.sids[next++].Ptr();
    }
  }
  // Moving a vector hands over its storage, so the entries still point at the right SIDs. A copy
  // of this structure would have entries that point into the original's vector.
  security = std::move(read);
  return ERROR_SUCCESS;
}

bool SecureInstallDirCalls::EnableTakeOwnership() const { return SeTakeOwnershipPrivilege().Acquire(); }

void SecureInstallDirCalls::ReleaseTakeOwnership() const { SeTakeOwnershipPrivilege().Release(); }

PathHijack::Trust SecureInstallDirCalls::Trust() const { return PathHijack::BuildTrust(); }

const SecureInstallDirCalls& SecureInstallDirCalls::System() {
  static const SecureInstallDirCalls calls;
  return calls;
}

InstallDirResolution ResolveInstallDirOrEnd(std::u16string_view path, const SecureInstallDirCalls& calls) {
  InstallDirResolution resolution = Resolve(path, calls);
  const ncstring refusal = Refusal(resolution, calls);
  // The refusal comes at the start of an installation, hence checkOnly is false: the error goes to
  // the output, and to a message box only in an interactive run.
  if (!refusal.empty()) EndRefused(refusal.view(), false, InstallerPrompt());
  return resolution;
}

MakeSecureInstallDir::MakeSecureInstallDir(std::u16string_view path, std::uint32_t options, MessagePrompt prompt,
                                           SeamRef<SecureInstallDirCalls> calls,
                                           std::shared_ptr<const ZARoz::DeleteOnRebootCalls> deleteCalls)
    : m_prompt(std::move(prompt)), m_calls(calls) {
  m_accepted |= Check(path, options);
  if ((options & kDirCheckOnly) != 0) return;

  // A view into m_resolution, which must not be assigned again while the steps below use it. The
  // installation works on the resolved path from here on, not on the one given, so links on the
  // way are no longer followed by name.
  const std::u16string_view target = m_resolution.finalPath.view();
  const std::unique_ptr<SecurityDescriptor> security = InstallDirSecurity();
  // The attributes point into the descriptor, and SecureExisting uses its list later, so the
  // descriptor has to outlive both uses.
  SECURITY_ATTRIBUTES attributes = security->Attributes();
  // From here m_directory is a complete member: an exception out of the steps below destroys it
  // uncommitted, and its rollback removes the directories it created.
  m_directory = std::make_unique<MakeInstallDir>(target, &attributes, options, m_prompt, std::move(deleteCalls),
                                                 m_existingAtCheck.view());
  if (m_directory->Created()) {
    ReadBack(target, false, options);
  } else if ((options & kDirCheckParentsOnly) != 0) {
    SecureExisting(target, options, security->Acl());
  }
}

void MakeSecureInstallDir::Commit() {
  OperationWithRollback::Commit();
  // Null after a check alone, where there is nothing to keep.
  if (m_directory) m_directory->Commit();
}

void MakeSecureInstallDir::Refuse(std::u16string_view message, std::uint32_t options) {
  EndRefused(message, (options & kDirCheckOnly) != 0, m_prompt);
}

// Returns the bits of the finding that was accepted, or 0 when there was none. A link or a system
// folder is refused before the other questions, since no answer could let it pass.
std::uint32_t MakeSecureInstallDir::Check(std::u16string_view path, std::uint32_t options) {
  OutStream& out = StdOut();
  out.Write(u"Checking security setting for installation directory \"");
  out.Write(path);
  out.WriteLine(u"\"");
  const bool checkOnly = (options & kDirCheckOnly) != 0;

  m_resolution = Resolve(path, m_calls.Get());
  const ncstring refusal = Refusal(m_resolution, m_calls.Get());
  if (!refusal.empty()) Refuse(refusal.view(), options);
  if (m_resolution.LeadsThroughLink()) out.WriteLine(LinkedInstallDirLine(m_resolution));
  const std::u16string_view target = m_resolution.finalPath.view();
  // The levels come from the root down and the walk stops at the first one missing, so the last
  // one stored is the deepest that exists. For "C:\a\b\c" with only "C:\a" present it is "C:\a",
  // and MakeInstallDir must then create "b" and "c" itself.
  for (const std::u16string_view level : PathHijackLevels(target)) {
    if (!m_calls->LookAt(level).exists) break;
    m_existingAtCheck = level;
  }

  DWORD flags = 0;
  // Without access lists on the volume there is nothing to analyse, so this finding is decided
  // alone and ends the check.
  if (m_calls->FileSystemFlags(target, flags) && (flags & FILE_PERSISTENT_ACLS) == 0) {
    return DecideFinding(kNoAccessControlMessage, kDirAcceptedNoAcl,
                         NoAccessControlPrompt(path, kNoAccessControlMessage, checkOnly), options, m_prompt);
  }

  InstallDirAnalysis analysis;
  if (m_resolution.LeadsThroughLink()) {
    // Whoever can rename or replace the link (or a folder above it) can send the installation
    // elsewhere: the link's own path is judged too.
    analysis = m_calls->Analyze(m_resolution.link.view(), false);
  }
  // The target is left out under kDirCheckParentsOnly because its security is about to be
  // replaced; what counts then is who controls the folders above it. The link's path above is
  // judged in full, as the link itself stays as it is.
  analysis = Merged(std::move(analysis), m_calls->Analyze(target, (options & kDirCheckParentsOnly) != 0));
  if (analysis.verdict == InstallDirAnalysis::kSecure) return 0;
  if (!analysis.principalReport.empty()) out.Write(analysis.principalReport);
  if (!analysis.errorReport.empty()) out.Write(analysis.errorReport);
  const ncstring message = InsecureParentsMessage(analysis.verdict == InstallDirAnalysis::kPossiblyInsecure);
  return DecideFinding(message, kDirAcceptedInsecure, InsecureParentsPrompt(path, message, checkOnly), options,
                       m_prompt);
}

void MakeSecureInstallDir::SecureExisting(std::u16string_view path, std::uint32_t options, PACL acl) {
  OutStream& out = StdOut();
  out.Write(u"Securing existing installation directory \"");
  out.Write(path);
  out.WriteLine(u"\"");

  // Taken before the directory is opened: the privilege is what grants WRITE_OWNER when the
  // present list does not, and access is decided at the time of opening.
  const TakeOwnership takeOwnership(m_calls.Get());
  const ncstring pathText(path);
  const UniqueFileHandle directory(m_calls->OpenDirectory(WinText(pathText), kSecuringAccess));
  if (!directory) {
    // Read at once, before another call can overwrite the thread's last error.
    const DWORD error = GetLastError();
    DecideNotSecuredHere(path, true, WinApiError(error, u"CreateFile()").Description(), options);
    return;
  }
  const Sid administrators = AdministratorsSid();
  const PSID owner = const_cast<void*>(administrators.Ptr());
  // The list protected: nothing that the parents let inherit flows back in.
  constexpr SECURITY_INFORMATION kList = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  const HANDLE handle = directory.Get();
  // Owner and list in one call is the normal case. When it fails, the two are tried separately,
  // because the right to set one does not imply the right to set the other.
  DWORD error = m_calls->SetSecurity(handle, OWNER_SECURITY_INFORMATION | kList, owner, acl);
  bool ownerLeft = false;  // the list is set; only the owner could not be
  if (error != ERROR_SUCCESS) {
    const DWORD first = error;
    // With the owner changed, the list follows and its result counts. If the owner is refused, the
    // list is tried alone; if that fails too, the error of the first, combined call is reported,
    // as nothing has been changed.
    if (m_calls->SetSecurity(handle, OWNER_SECURITY_INFORMATION, owner, nullptr) == ERROR_SUCCESS) {
      error = m_calls->SetSecurity(handle, kList, nullptr, acl);
    } else if (m_calls->SetSecurity(handle, kList, nullptr, acl) != ERROR_SUCCESS) {
      error = first;
    } else {
      // The new list lets Administrators take the directory over.
      error = m_calls->SetSecurity(handle, OWNER_SECURITY_INFORMATION, owner, nullptr);
      // The list is in place but the owner is not. Example: the combined call gives 5, the owner
      // alone fails, the list succeeds and the second try at the owner gives 5 again; error stays
      // 5 and ownerLeft sends it to the owner test instead of the failure just below.
      ownerLeft = error != ERROR_SUCCESS;
    }
  }
  if (error != ERROR_SUCCESS && !ownerLeft) {
    DecideNotSecuredHere(path, true, WinApiError(error, u"SetSecurityInfo()").Description(), options);
    return;
  }
  // The owner matters even with the right list, because an owner can normally rewrite the list. If
  // it cannot be read, that counts as not trusted, and the message carries the error from setting
  // the owner.
  if (ownerLeft) {
    // Secured all the same when the owner read back is one of the trusted principals.
    ReadBackSecurity read;
    const PathHijack::Trust trust = m_calls->Trust();
    if (m_calls->ReadSecurity(handle, read) != ERROR_SUCCESS || !trust.IsTrustedSid(read.owner.Ptr())) {
      DecideNotSecuredHere(path, true, WinApiError(error, u"SetSecurityInfo()").Description(), options);
      return;
    }
  }
  ReadBack(path, true, options);
}

// Judges the stored security rather than the success of the calls, since a file system may accept
// a list without keeping it as given. Used for new and for existing directories; the flag only
// tells the decision which of the two it was.
void MakeSecureInstallDir::ReadBack(std::u16string_view path, bool existing, std::uint32_t options) {
  const ncstring pathText(path);
  // Opened anew by name with the right to read alone, and again refused if the name has become a
  // link.
  const UniqueFileHandle directory(m_calls->OpenDirectory(WinText(pathText), READ_CONTROL));
  if (!directory) {
    const DWORD error = GetLastError();
    DecideNotSecuredHere(path, existing, WinApiError(error, u"CreateFile()").Description(), options);
    return;
  }
  ReadBackSecurity read;
  const DWORD error = m_calls->ReadSecurity(directory.Get(), read);
  if (error != ERROR_SUCCESS) {
    DecideNotSecuredHere(path, existing, WinApiError(error, u"GetSecurityInfo()").Description(), options);
    return;
  }
  const std::vector<Sid> principals =
      PrincipalsWhoCanChange(read.owner.Empty() ? nullptr : read.owner.Ptr(), read.hasDacl, read.aces, m_calls->Trust());
  // Nobody outside the trusted principals can change the directory, so there is no finding and
  // m_accepted stays as it is.
  if (principals.empty()) return;
  ncstring text(u"The security read back lets principals other than the trusted ones change the directory: ");
  for (std::size_t i = 0; i < principals.size(); ++i) {
    if (i > 0) text += u", ";
    text += PathHijack::PrincipalName(principals[i]);
  }
  DecideNotSecuredHere(path, existing, text.view(), options);
}

void MakeSecureInstallDir::DecideNotSecuredHere(std::u16string_view path, bool existing, std::u16string_view errorText,
                                                std::uint32_t options) {
  // Adds to the bits Check returned instead of replacing them. Coming back from here means the
  // finding was passed over or accepted, and the callers then return at once, so one directory
  // does not raise the same question twice.
  m_accepted |= DecideNotSecured(path, errorText, options, m_prompt, existing);
}

}  // namespace kesto
