#include "upgrade/extracted_uninstaller_win.h"

#include <random>
#include <utility>

#include "support/delete_on_reboot_win.h"
#include "support/dll_loader_win.h"
#include "support/exceptions.h"
#include "support/file_names.h"
#include "support/open_file_win.h"
#include "support/ordinal_compare.h"
#include "support/path_forms.h"
#include "support/win_text_win.h"

namespace kesto {
namespace {

constexpr int kNamesTried = 7;

// The folder: listed, deleted at the end; others may only read it meanwhile (no rename, no delete,
// no change of what it is).
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE;
// The program: read, deleted at the end. Windows' loader opens it for execution with read and
// delete sharing, which this handle allows; nobody may write, rename or delete it meanwhile.
constexpr DWORD kProgramAccess = GENERIC_READ | DELETE;

std::uint32_t Seed() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return now.dwLowDateTime ^ (GetCurrentProcessId() << 16) ^ GetTickCount();
}

// Opens what the path names without following a link, as the kind of object expected; raises
// WinApiError "CreateFile(...)" (ERROR_DIRECTORY or ERROR_FILE_NOT_FOUND when it is a link or of
// the other kind) otherwise.
UniqueFileHandle OpenHeld(const ncstring& path, DWORD access, bool folder) {
  UniqueFileHandle handle(CreateFileW(WinText(path), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0),
                                      nullptr));
  if (!handle) throw WinApiError(GetLastError(), ncstring(u"CreateFile(\"") + path + u"\")");
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle.Get(), &information)) {
    throw WinApiError(GetLastError(), ncstring(u"GetFileInformationByHandle(\"") + path + u"\")");
  }
  const bool isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The name's attributes too: some systems (Wine) open the target even when asked for the link.
  const DWORD nameAttributes = GetFileAttributesW(WinText(path));
  const bool isLink = ((information.dwFileAttributes | (nameAttributes == INVALID_FILE_ATTRIBUTES ? 0 : nameAttributes)) &
                       FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (isLink || isFolder != folder) {
    throw WinApiError(folder ? ERROR_DIRECTORY : ERROR_FILE_NOT_FOUND, ncstring(u"CreateFile(\"") + path + u"\")");
  }
  return handle;
}

// The final path of an open object; empty when the system cannot tell.
ncstring FinalPath(HANDLE handle) {
  try {
    return GetOpenFilePath(handle);
  } catch (const WException&) {
    return {};
  }
}

// What was opened by the name must be the object named `name` in the folder `parent` (open): a
// link among the parents, or a folder renamed and replaced by another, shows here. The final paths
// name both the same way (long names, drive letters), whatever form the path was given in.
void CheckOpenedIsChild(HANDLE opened, HANDLE parent, std::u16string_view name, const ncstring& path) {
  const ncstring parentPath = FinalPath(parent);
  const ncstring openedPath = FinalPath(opened);
  if (parentPath.empty() || openedPath.empty()) return;  // nothing to compare with: the checks above stand
  if (!EqualsOrdinalIgnoreCase(openedPath.view(), JoinPath(parentPath.view(), name).view())) {
    throw WinApiError(ERROR_BAD_PATHNAME, ncstring(u"CreateFile(\"") + path + u"\") opened \"" +
                                              ToConventionalForm(openedPath.view()) + u"\"");
  }
}

// Deletes through the handle, which closes; false when the object stays.
bool DeleteHeld(UniqueFileHandle& handle) noexcept {
  if (!handle) return true;
  bool marked = true;
  try {
    SetDeleteDisposition(handle.Get(), true);
  } catch (const WException&) {
    marked = false;
  }
  handle.Reset();
  return marked;
}

}  // namespace

ExtractedUninstaller& ExtractedUninstaller::operator=(ExtractedUninstaller&& other) noexcept {
  if (this != &other) {
    Remove();
    m_folder = std::move(other.m_folder);
    m_program = std::move(other.m_program);
    m_folderHandle = std::move(other.m_folderHandle);
    m_fileHandle = std::move(other.m_fileHandle);
  }
  return *this;
}

ExtractedUninstaller::~ExtractedUninstaller() { Remove(); }

ExtractedUninstaller ExtractedUninstaller::Create(std::u16string_view base, SECURITY_ATTRIBUTES* security,
                                                  const Writer& write) {
  std::mt19937 generator(Seed());
  ExtractedUninstaller extracted;
  for (int attempt = 1;; ++attempt) {
    ncstring folder = JoinPath(base, TempDirName(kExtractedUninstallerPrefix, static_cast<std::uint32_t>(generator())).view());
    if (CreateDirectoryW(WinText(folder), security)) {
      extracted.m_folder = std::move(folder);
      break;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && attempt < kNamesTried) continue;
    throw WinApiError(error, ncstring(u"CreateDirectory(\"") + folder + u"\")");
  }
  try {
    UniqueFileHandle folder = OpenHeld(extracted.m_folder, kFolderAccess, true);
    const UniqueFileHandle parent(CreateFileW(WinText(ncstring(base)), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (parent) CheckOpenedIsChild(folder.Get(), parent.Get(), SplitPath(extracted.m_folder.view()).name.view(),
                                   extracted.m_folder);
    extracted.m_folderHandle = std::move(folder);
  } catch (...) {
    // Not held: what the name leads to now may not be the folder made above, so it is left alone.
    extracted.m_folder.clear();
    throw;
  }
  // From here on a failure removes the folder (the destructor), and what the writer left in it.
  ncstring program = write(extracted.m_folder.view());
  extracted.m_program = std::move(program);
  UniqueFileHandle file = OpenHeld(extracted.m_program, kProgramAccess, false);
  CheckOpenedIsChild(file.Get(), extracted.m_folderHandle.Get(), SplitPath(extracted.m_program.view()).name.view(),
                     extracted.m_program);
  extracted.m_fileHandle = std::move(file);
  return extracted;
}

bool ExtractedUninstaller::IsProgramOf(HANDLE process) const {
  if (!m_fileHandle) return true;
  const auto query =
      ZARoz::TryLookUp<ZARoz::DelayLoadKernel32Dll>(&ZARoz::Kernel32Dll::QueryFullProcessImageNameW);
  if (query == nullptr) return true;
  wchar_t image[32768];
  DWORD length = 32768;
  if (!query(process, 0, image, &length)) return false;
  // The same file, not a file of the same name: volume and file index of what the process's path
  // leads to now against the held one's.
  const UniqueFileHandle running(CreateFileW(image, FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION runningFile{};
  BY_HANDLE_FILE_INFORMATION heldFile{};
  if (!running || !GetFileInformationByHandle(running.Get(), &runningFile) ||
      !GetFileInformationByHandle(m_fileHandle.Get(), &heldFile)) {
    return false;
  }
  return runningFile.dwVolumeSerialNumber == heldFile.dwVolumeSerialNumber &&
         runningFile.nFileIndexHigh == heldFile.nFileIndexHigh && runningFile.nFileIndexLow == heldFile.nFileIndexLow;
}

bool ExtractedUninstaller::Remove() noexcept {
  if (!m_folderHandle) return true;
  bool removed = true;
  if (!m_program.empty()) {
    if (!m_fileHandle) {
      // The writer's file that could not be held, or nothing: deleted by name inside the held folder.
      if (!DeleteFileW(WinText(m_program)) && GetLastError() != ERROR_FILE_NOT_FOUND) removed = false;
    } else if (!DeleteHeld(m_fileHandle)) {
      removed = false;
    }
  }
  if (removed) removed = DeleteHeld(m_folderHandle);
  m_fileHandle.Reset();
  m_folderHandle.Reset();
  if (!removed) {
    // Whatever stays goes at the next restart: the file first, then the folder.
    if (!m_program.empty() && GetFileAttributesW(WinText(m_program)) != INVALID_FILE_ATTRIBUTES) {
      ZARoz::ScheduleDeleteOnReboot(m_program.view());
    }
    if (GetFileAttributesW(WinText(m_folder)) != INVALID_FILE_ATTRIBUTES) ZARoz::ScheduleDeleteOnReboot(m_folder.view());
  }
  return removed;
}

}  // namespace kesto
