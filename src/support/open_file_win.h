#pragma once

// Working with a file through its open handle: finding its current path, renaming it, marking it
// for deletion, and deleting it so that its name is free at once.

#include <windows.h>

#include <string_view>

#include "support/device_path.h"
#include "support/nc_string.h"

namespace kesto {

// The system calls of this file. Tests replace single calls: the Windows version answer, the
// final-path call (to reach the object-name fallback), the DOS device tables.
class OpenFileCalls : public DosDeviceSource {
 public:
  virtual bool IsWindows6OrLater() const;
  // GetFinalPathNameByHandleW from "Kernel32.dll".
  virtual DWORD FinalPathName(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) const;
  // NtQueryObject from "ntdll.dll".
  virtual LONG NtQueryObject(HANDLE handle, ULONG infoClass, PVOID buffer, ULONG size, PULONG returned) const;
  // SetFileInformationByHandle from "Kernel32.dll".
  virtual BOOL SetFileInformationByHandle(HANDLE file, int infoClass, LPVOID buffer, DWORD size) const;
  // NtSetInformationFile from "ntdll.dll".
  virtual LONG NtSetInformationFile(HANDLE file, PVOID buffer, ULONG size, ULONG infoClass) const;
  // The drives (GetLogicalDriveStringsW, QueryDosDeviceW) and mounted volumes
  // (FindFirstVolumeW/FindNextVolumeW, QueryDosDeviceW, GetVolumePathNamesForVolumeNameW).
  std::vector<DriveDevice> Drives() const override;
  std::vector<VolumeDevice> Volumes() const override;

  static const OpenFileCalls& System();
};

// The path of the open file in extended-length form ("\\?\D:\dir\file", "\\?\UNC\srv\share\..."):
// from GetFinalPathNameByHandleW on Windows 6.0 and later, else (and when that call fails) from
// the handle's object name. Raises WinApiError "GetFinalPathNameByHandle()" when both fail, or
// the object-name query's SystemError before Windows 6.0.
ncstring GetOpenFilePath(HANDLE file, const OpenFileCalls& calls = OpenFileCalls::System());

// Renames the open file (which must be open with DELETE access). A path not in extended-length
// form is made full first. Raises WinApiError "SetFileInformationByHandle(FileRenameInfo)" or,
// before Windows 6.0, NtStatusError "NtSetInformationFile(FileRenameInformation)".
void RenameOpenFile(HANDLE file, std::u16string_view newPath, bool replaceIfExists, HANDLE rootDirectory,
                    const OpenFileCalls& calls = OpenFileCalls::System());

// Marks the open file for deletion at its last close (or clears the mark). Raises WinApiError
// "SetFileInformationByHandle(FileDispositionInfo)" or NtStatusError
// "NtSetInformationFile(FileDispositionInformation)".
void SetDeleteDisposition(HANDLE file, bool deleteFile, const OpenFileCalls& calls = OpenFileCalls::System());

// Renames the open file to its stem + ".tmp" in the same directory (so that its name is free at
// once), marks it for deletion and closes the handle. Failures of the rename or the mark are
// passed over (a failed rename leaves the file in place); the handle is closed in every case.
// Returns the result of CloseHandle.
BOOL DeleteOpenFileAndClose(HANDLE file, const OpenFileCalls& calls = OpenFileCalls::System());

}  // namespace kesto
