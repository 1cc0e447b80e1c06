/*
 * Makes one directory and, through a chain of nested operations, its missing parents, and takes
 * back what it made unless committed. The constructor does the work from the outermost missing
 * parent inwards: it builds the parent operation first, then creates or accepts its own directory,
 * writes the journal entry and cancels a pending deletion of the path. Each object records only
 * its own result, in m_created and m_cancelled, and the destructor undoes just that. The owner
 * must call Commit once the installation has succeeded; otherwise, where rollback is wanted, the
 * directories go again, innermost first.
 */
#include "operations/make_install_dir_win.h"

#include "installer/exit_codes.h"
#include "installer/installer_state.h"
#include "installer/message_flags.h"
#include "operations/run_ending.h"
#include "operations/uninstall_journal.h"
#include "support/delete_on_reboot_win.h"
#include "support/exceptions.h"
#include "support/file_system_win.h"
#include "support/out_stream.h"
#include "support/path_forms.h"
#include "support/seam_ref.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

constexpr std::u16string_view kNotADirectory = u"The specified path already exists and is not a directory.";
constexpr std::u16string_view kNotEmpty = u"The specified directory already exists and is not empty.";


// "X:": a drive letter and a colon.
bool IsDrive(std::u16string_view parent) {
  return parent.size() == 2 && parent[1] == u':' &&
         ((parent[0] >= u'A' && parent[0] <= u'Z') || (parent[0] >= u'a' && parent[0] <= u'z'));
}

// "\\server" or "\\server\share" and their extended forms: a share root has nothing to create.
bool IsShareRoot(std::u16string_view parent) {
  if (parent.size() < 3 || parent[0] != u'\\' || parent[1] != u'\\') return false;
  return parent.substr(2).find(u'\\') == std::u16string_view::npos;
}

// Whether the parent needs no operation of its own: nothing, the path itself, a drive, a share
// root, the root of the path (also in extended-length form), or an existing directory.
bool ParentLeftAlone(std::u16string_view path, std::u16string_view parent) {
  if (parent.empty() || parent == path || IsDrive(parent) || IsShareRoot(parent)) return true;
  // The root loses its trailing backslashes so that it can be compared by length with a parent
  // written without one: "\\server\share\" becomes "\\server\share", 14 characters, and a parent
  // of that same length is left alone.
  std::u16string_view root = GetPathRoot(path, false);
  while (!root.empty() && root.back() == u'\\') root.remove_suffix(1);
  if (!root.empty() && parent.size() <= root.size()) return true;
  return IsDirectory(parent);
}

// Whether the path lies below the level (which is one of its prefixes, or empty).
bool BelowLevel(std::u16string_view path, std::u16string_view level) {
  if (level.empty() || path.size() <= level.size()) return false;
  // The caller guarantees the prefix; only the boundary is tested here. With the level "C:\a" the
  // path "C:\a\b" has a backslash at index 4 and lies below it, while "C:\ab" has a letter there
  // and does not. A level such as "C:\" brings its own backslash.
  return path[level.size()] == u'\\' || level.back() == u'\\';
}

ncstring CreatingFailedText(std::u16string_view path, std::u16string_view reason) {
  ncstring text(u"Creating directory \"");
  text += path;
  text += u"\" failed.\n";
  text += reason;
  return text;
}

}  // namespace

std::shared_ptr<const ZARoz::DeleteOnRebootCalls> SharedDeleteOnRebootCalls() {
  return ProcessWideSeam(ZARoz::DeleteOnRebootCalls::System());
}

MakeInstallDir::MakeInstallDir(std::u16string_view path, SECURITY_ATTRIBUTES* security, std::uint32_t options,
                               MessagePrompt prompt, std::shared_ptr<const ZARoz::DeleteOnRebootCalls> calls,
                               std::u16string_view existingAtCheck)
    : m_prompt(std::move(prompt)), m_calls(std::move(calls)), m_path(path) {
  InstallerState& state = InstallerState::Get();
  OutStream& out = StdOut();
  out.Write(u"Creating directory \"");
  out.Write(m_path.view());
  out.WriteLine(u"\"");

  // Missing at the check: made here, never found made by someone else.
  const bool mustCreate = BelowLevel(m_path.view(), existingAtCheck);
  const ParentAndName split = SplitPath(m_path.view());
  // A parent that was missing at the check gets an operation even when it is a directory by now.
  // ParentLeftAlone would accept it as existing, and a level made by another program would go
  // unnoticed.
  const bool parentMissingAtCheck = BelowLevel(split.parent.view(), existingAtCheck);
  if ((parentMissingAtCheck || !ParentLeftAlone(m_path.view(), split.parent.view())) &&
      (options & kDirNoParents) == 0) {
    // The recursion climbs until a parent can be left alone. The must-be-empty bit is dropped
    // because a parent may rightly hold other things, and once the security attributes are null
    // they stay null for the levels above.
    m_parent = std::make_unique<MakeInstallDir>(split.parent.view(),
                                                (options & kDirParentsUnsecured) != 0 ? nullptr : security,
                                                options & ~kDirMustBeEmpty, m_prompt, m_calls, existingAtCheck);
  }

  // With mustCreate the path is treated as missing without looking, so CreateDirectoryW itself
  // decides: it fails on a name that exists, which leaves no gap between looking and creating.
  const DWORD attributes = mustCreate ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(WinText(m_path));
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (state.m_interactive) m_prompt(kMbIconError, CreatingFailedText(m_path.view(), kNotADirectory));
      EndRunWithError(ncstring(u"Creating directory failed: ") + kNotADirectory, exit_code::kDirectoryIsNotDirectory);
    }
    if ((options & kDirMustBeEmpty) != 0 && !IsDirectoryEmptyNoThrow(m_path.view())) {
      NotEmptyDecision();
    } else {
      out.WriteLine(u"Creating directory skipped: The specified directory already exists.");
    }
  } else if (CreateDirectoryW(WinText(m_path), security)) {
    // Set in this branch alone, so rollback does not remove a directory that was there before.
    m_created = true;
    if ((options & kDirNotInJournal) == 0) AppendToJournal(journal::kDelDir, m_path.view());
    if (!existingAtCheck.empty() && !IsPlainDirectory(m_path.view())) {
      EndRunWithError(ncstring(u"Installation directory is insecure: \"") + m_path +
                          u"\" is no longer the directory just created (a link was put in its place).",
                      exit_code::kDirectoryNotSecured);
    }
  } else if (mustCreate && GetLastError() == ERROR_ALREADY_EXISTS) {
    EndRunWithError(ncstring(u"Installation directory is insecure: \"") + m_path +
                        u"\" was created by another program after the security check.",
                    exit_code::kDirectoryNotSecured);
  } else {
    const WinApiError error(GetLastError(), u"CreateDirectory()");
    if (state.m_interactive) m_prompt(kMbIconError, CreatingFailedText(m_path.view(), error.Description()));
    EndRunWithError(ncstring(u"Creating directory failed: ") + error.Description(), exit_code::kDirectoryNotCreated);
  }

  // A directory an earlier uninstallation left for deletion must survive the next restart.
  m_cancelled.Cancel(m_path.view(), *m_calls);
}

void MakeInstallDir::NotEmptyDecision() {
  const InstallerState& state = InstallerState::Get();
  // With "-force" no question is asked and the run goes on. Without it a silent run aborts, and an
  // interactive one aborts on every answer but Yes.
  bool abort = !state.m_force;
  if (abort && state.m_interactive) {
    const ncstring question = CreatingFailedText(m_path.view(), kNotEmpty) +
                              u"\n\nContinuing installation is not recommended. Do you want to continue anyway?";
    abort = m_prompt(kMbYesNo | kMbIconWarning, question) != kIdYes;
  }
  FinishDecision(abort, ncstring(u"Creating directory failed: ") + kNotEmpty, exit_code::kDirectoryNotEmpty);
}

// The body runs before the members are destroyed, so this directory is gone by the time m_parent
// removes its own. RemoveDirectoryW takes only empty directories; the parent could not go first.
MakeInstallDir::~MakeInstallDir() {
  if (!RollbackWanted()) return;
  if (m_created) RemoveCreatedDirectory();
  m_cancelled.Restore(*m_calls);
}

void MakeInstallDir::RemoveCreatedDirectory() noexcept {
  try {
    OutStream& out = StdOut();
    out.Write(u"Rollback: Removing previously created directory \"");
    out.Write(m_path.view());
    out.WriteLine(u"\"");
    // Fails, for example, when files are left inside. The directory is then scheduled for the next
    // restart instead of being given up.
    if (RemoveDirectoryW(WinText(m_path))) return;
    const WinApiError error(GetLastError(), u"RemoveDirectory()");
    out.Write(u"Rollback: Removing directory failed: ");
    out.WriteLine(error.Description());
    out.WriteLine(u"Scheduling removing directory on reboot");
    ncstring refusal;
    if (!ZARoz::ScheduleDeleteOnReboot(m_path.view(), *m_calls, &refusal) && !refusal.empty()) out.WriteLine(refusal);
  } catch (...) {
    // Rollback runs while an exception unwinds: nothing may leave it.
  }
}

// The whole chain has to be committed: a parent left out would still try to remove its directory
// when destroyed.
void MakeInstallDir::Commit() {
  OperationWithRollback::Commit();
  if (m_parent) m_parent->Commit();
}

}  // namespace kesto
