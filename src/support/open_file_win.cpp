/*
 * Finds the path of an open file, renames it, marks it for deletion, or does all three in turn to
 * delete it. The path query, the rename and the mark each ask the passed OpenFileCalls for the
 * Windows version and take either the kernel32 call or the native ntdll one. When the newer path
 * query fails, the handle's object name is used instead and mapped to a Win32 path with the device
 * tables of the same OpenFileCalls. Failures are raised as exceptions, which
 * DeleteOpenFileAndClose absorbs so that it still closes the handle.
 */
#include "support/open_file_win.h"

#include <cstddef>
#include <new>

#include "support/datavect.h"
#include "support/dll_loader_win.h"
#include "support/exceptions.h"
#include "support/file_names.h"
#include "support/file_system_win.h"
#include "support/full_path_win.h"
#include "support/nc_err.h"
#include "support/path_forms.h"
#include "support/win_text_win.h"
#include "support/windows_6_win.h"

namespace kesto {
namespace {

constexpr ULONG kObjectNameInformation = 1;
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
// NtSetInformationFile and SetFileInformationByHandle number the same operations differently, so
// this pair and the next are not interchangeable.
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileDispositionInformation = 13;
constexpr int kFileRenameInfo = 3;
constexpr int kFileDispositionInfo = 4;

struct IoStatusBlock {
  union {
    LONG Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};

// Overlay for the UNICODE_STRING that NtQueryObject puts at the start of its buffer, so the order
// and types of the fields must match it.
struct UnicodeStringView {
  USHORT Length;
  USHORT MaximumLength;
  const char16_t* Buffer;
};

class SystemOpenFileCalls final : public OpenFileCalls {};


// The handle's object name ("\Device\HarddiskVolume2\dir\file"); raises the query's failure.
ncstring ObjectName(HANDLE handle, const OpenFileCalls& calls) {
  ULONG size = 528;
  for (;;) {
    datavect<std::uint8_t> buffer(size);
    ULONG returned = 0;
    const LONG status = calls.NtQueryObject(handle, kObjectNameInformation, buffer.data(), size, &returned);
    // Retries only when the reported size exceeds the one tried, so each round grows the buffer;
    // otherwise these statuses, both negative, end in the error below.
    if ((status == kStatusBufferOverflow || status == kStatusInfoLengthMismatch) && returned > size) {
      size = returned;
      continue;
    }
    NcErr error;
    if (status < 0) {
      error.Set(kErrorKindStatus, static_cast<std::uint32_t>(status), u"TryGetNtObjectNameFromHandle: NtQueryObject");
      ThrowNcErr(error);
    }
    const auto* name = reinterpret_cast<const UnicodeStringView*>(buffer.data());
    // Length counts bytes, so 46 gives 23 characters. Buffer points into the local block, which is
    // gone after the return.
    return ncstring(name->Buffer, name->Length / sizeof(char16_t));
  }
}

ncstring PathFromObjectName(HANDLE file, const OpenFileCalls& calls) {
  return NtObjectNameToWin32Path(ObjectName(file, calls).view(), calls);
}

}  // namespace

bool OpenFileCalls::IsWindows6OrLater() const { return ZARoz::IsWindows6OrLater(); }

DWORD OpenFileCalls::FinalPathName(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) const {
  return ZARoz::DelayLoadKernel32Dll::Get().dll.GetFinalPathNameByHandleW(file, buffer, size, flags);
}

LONG OpenFileCalls::NtQueryObject(HANDLE handle, ULONG infoClass, PVOID buffer, ULONG size, PULONG returned) const {
  const auto query = NtDllFunctions::Get().NtQueryObject;
  // A missing entry point is reported as a negative status, so ObjectName raises it like any other
  // failed query.
  if (query == nullptr) return static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
  return query(handle, infoClass, buffer, size, returned);
}

BOOL OpenFileCalls::SetFileInformationByHandle(HANDLE file, int infoClass, LPVOID buffer, DWORD size) const {
  return ZARoz::DelayLoadKernel32Dll::Get().dll.SetFileInformationByHandle(file, infoClass, buffer, size);
}

LONG OpenFileCalls::NtSetInformationFile(HANDLE file, PVOID buffer, ULONG size, ULONG infoClass) const {
  const auto set = NtDllFunctions::Get().NtSetInformationFile;
  if (set == nullptr) return static_cast<LONG>(0xC0000002);
  IoStatusBlock status{};
  return set(file, &status, buffer, size, infoClass);
}

std::vector<DriveDevice> OpenFileCalls::Drives() const {
  std::vector<DriveDevice> drives;
  // Room for 26 entries of four units each ("C:\" and its null) plus the null that ends the list.
  wchar_t letters[4 * 26 + 2] = {};
  const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(letters) - 1), letters);
  if (length == 0 || length >= std::size(letters)) return drives;
  for (const wchar_t* drive = letters; *drive != 0; drive += wcslen(drive) + 1) {
    const wchar_t name[3] = {drive[0], L':', 0};
    wchar_t device[MAX_PATH + 1] = {};
    if (QueryDosDeviceW(name, device, MAX_PATH) == 0) continue;
    drives.push_back({static_cast<char16_t>(drive[0]), ncstring(FromWinText(device))});
  }
  return drives;
}

std::vector<VolumeDevice> OpenFileCalls::Volumes() const {
  std::vector<VolumeDevice> volumes;
  wchar_t volume[MAX_PATH + 1] = {};
  HANDLE search = FindFirstVolumeW(volume, MAX_PATH);
  if (search == INVALID_HANDLE_VALUE) return volumes;
  do {
    std::u16string_view name = FromWinText(volume);
    // In a do-while, continue still evaluates FindNextVolumeW, so a skipped volume does not stall
    // the search.
    if (!name.starts_with(u"\\\\?\\") || !name.ends_with(u'\\')) continue;
    // QueryDosDeviceW wants neither the four-unit prefix nor the trailing backslash:
    // "\\?\Volume{x}\" becomes "Volume{x}".
    const ncstring bare(name.substr(4, name.size() - 5));
    wchar_t device[MAX_PATH + 1] = {};
    if (QueryDosDeviceW(WinText(bare), device, MAX_PATH) == 0) continue;
    VolumeDevice entry{ncstring(FromWinText(device)), ncstring()};
    wchar_t mounts[4 * MAX_PATH] = {};
    DWORD returned = 0;
    // A volume whose mount path query fails is still listed, with its mountPath left as
    // constructed.
    if (GetVolumePathNamesForVolumeNameW(volume, mounts, static_cast<DWORD>(std::size(mounts) - 1), &returned)) {
      entry.mountPath = ncstring(FromWinText(mounts));
    }
    volumes.push_back(std::move(entry));
  } while (FindNextVolumeW(search, volume, MAX_PATH));
  FindVolumeClose(search);
  return volumes;
}

const OpenFileCalls& OpenFileCalls::System() {
  static const SystemOpenFileCalls calls;
  return calls;
}

ncstring GetOpenFilePath(HANDLE file, const OpenFileCalls& calls) {
  if (!calls.IsWindows6OrLater()) return PathFromObjectName(file, calls);
  DWORD size = 130;
  for (;;) {
    datavect<wchar_t> buffer(size + 1);
    // On success the length excludes the null; when the buffer is too small it is the needed size
    // including the null. A path of 130 characters fits the 131 units and returns 130, while one
    // of 131 returns 132 and sends the loop round again with that size.
    const DWORD length = calls.FinalPathName(file, buffer.data(), size + 1, 0);
    if (length == 0) {
      // Saved first, since the fallback's own calls may overwrite the last error; this is the
      // error reported if both ways fail.
      const DWORD error = GetLastError();
      try {
        return PathFromObjectName(file, calls);
      } catch (const SystemError&) {
        throw WinApiError(error, u"GetFinalPathNameByHandle()");
      }
    }
    if (length <= size) return ncstring(FromWinText(buffer.data(), length));
    size = length;
  }
}

void RenameOpenFile(HANDLE file, std::u16string_view newPath, bool replaceIfExists, HANDLE rootDirectory,
                    const OpenFileCalls& calls) {
  const bool windows6 = calls.IsWindows6OrLater();
  // Before Windows 6.0 the target has to start with "\\?\", because its second character is
  // overwritten further down.
  ncstring target = IsExtendedLength(newPath)
                        ? ncstring(newPath)
                        : ComputeFullPath(newPath, windows6 ? kFullPathConventionalThenExtended : kFullPathExtendedRoot);

  // FILE_RENAME_INFO: replace flag (padded), root directory handle, name length in bytes, name
  // and a terminating null.
  const std::size_t nameOffset = offsetof(FILE_RENAME_INFO, FileName);
  // The terminator counts in the block size but not in FileNameLength: a 10-character target gives
  // 20 there and 22 bytes after nameOffset.
  const std::size_t size = nameOffset + sizeof(wchar_t) * (target.size() + 1);
  datavect<std::uint8_t> block(size);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
  info->ReplaceIfExists = replaceIfExists ? TRUE : FALSE;
  info->RootDirectory = rootDirectory;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  auto* name = reinterpret_cast<char16_t*>(block.data() + nameOffset);
  for (std::size_t i = 0; i < target.size(); ++i) name[i] = target[i];

  if (windows6) {
    if (!calls.SetFileInformationByHandle(file, kFileRenameInfo, block.data(), static_cast<DWORD>(size))) {
      throw WinApiError(GetLastError(), u"SetFileInformationByHandle(FileRenameInfo)");
    }
  } else {
    // "\\?\X:\..." becomes the object manager's "\??\X:\...".
    if (target.size() > 1) name[1] = u'?';
    const LONG status = calls.NtSetInformationFile(file, block.data(), static_cast<ULONG>(size), kFileRenameInformation);
    if (status < 0) {
      throw NtStatusError(static_cast<std::uint32_t>(status), u"NtSetInformationFile(FileRenameInformation)");
    }
  }
}

void SetDeleteDisposition(HANDLE file, bool deleteFile, const OpenFileCalls& calls) {
  // Both calls take a structure that is a single BOOLEAN, hence the flag's own address and a size
  // of 1.
  BOOLEAN flag = deleteFile ? TRUE : FALSE;
  if (calls.IsWindows6OrLater()) {
    if (!calls.SetFileInformationByHandle(file, kFileDispositionInfo, &flag, 1)) {
      throw WinApiError(GetLastError(), u"SetFileInformationByHandle(FileDispositionInfo)");
    }
  } else {
    const LONG status = calls.NtSetInformationFile(file, &flag, 1, kFileDispositionInformation);
    if (status < 0) {
      throw NtStatusError(static_cast<std::uint32_t>(status), u"NtSetInformationFile(FileDispositionInformation)");
    }
  }
}

BOOL DeleteOpenFileAndClose(HANDLE file, const OpenFileCalls& calls) {
  try {
    const ncstring path = GetOpenFilePath(file, calls);
    const ParentAndName split = SplitParent(path.view());
    ncstring temporaryName(NameStem(split.name.view()));
    temporaryName += u".tmp";
    // With replacing off, an existing file of the temporary name makes the rename fail, and the
    // exception then skips the mark as well. If only the mark fails, the file remains under its
    // ".tmp" name.
    RenameOpenFile(file, JoinPath(split.parent.view(), temporaryName.view()).view(), false, nullptr, calls);
    SetDeleteDisposition(file, true, calls);
  } catch (const std::exception&) {
    // The file stays; the handle is closed all the same.
  }
  return CloseHandle(file);
}

}  // namespace kesto
