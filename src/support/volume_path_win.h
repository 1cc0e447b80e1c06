#pragma once

// The root of the volume that holds a path, following drive letters made by SUBST, and the file
// system flags of that volume. The path need not exist. Failures are reported in an NcErr record
// (and the thread's last-error value); nothing here raises.

#include <windows.h>

#include <string_view>

#include "support/nc_err.h"
#include "support/nc_string.h"

namespace kesto {

class VolumePathNameQuery {
 public:
  virtual ~VolumePathNameQuery() = default;

  // The system calls, replaceable by tests.
  virtual DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR buffer, DWORD size) const;
  virtual DWORD GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) const;
  virtual BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) const;

  // Answers of QueryMapping.
  static constexpr int kMapped = 0;
  static constexpr int kNoMapping = 1;
  static constexpr int kNoMemory = 2;

  // The first target of the drive letter's DOS device ("\??\D:\sub" for a SUBST drive).
  int QueryMapping(char16_t letter, ncstring& target, NcErr& error) const;

  // The root of the volume of the path, with a trailing backslash. A path with no data (a null
  // path) fails with 87; drive letters mapped onto each other fail with 1921.
  bool TryGet(std::u16string_view path, ncstring& volumePath, NcErr& error) const;

  static const VolumePathNameQuery& System();
};

// The file system flags (FILE_PERSISTENT_ACLS, ...) of the volume that holds the path.
bool TryGetFileSystemFlags(DWORD& flags, std::u16string_view path, NcErr& error,
                           const VolumePathNameQuery& query = VolumePathNameQuery::System());

}  // namespace kesto
