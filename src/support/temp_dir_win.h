#pragma once

// Uniquely named temporary directories. The directory is made under the first base that works:
// the temporary directory ("TryTempDir"), the user's profile ("TryUserDir"), the Windows
// directory ("TryWinDir"); in each, up to seven names are tried.

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

// The stages' system calls and the generator's seed, replaceable by tests.
class TempDirCalls {
 public:
  virtual ~TempDirCalls() = default;
  // Each raises a WException when the base cannot be determined.
  virtual ncstring TempDirectory() const;
  virtual ncstring UserProfileDirectory() const;
  virtual ncstring WindowsDirectory() const;
  // CreateDirectoryW: 0 on success, else the error code.
  virtual DWORD MakeDirectory(const ncstring& path, SECURITY_ATTRIBUTES* security) const;
  // The low 32 bits of the current system time (GetSystemTimeAsFileTime).
  virtual std::uint32_t Seed() const;

  static const TempDirCalls& System();
};

// Creates a new directory named prefix + at least four hexadecimal digits drawn from an MT19937
// generator, with the security attributes (or the default ones). Raises WStrException "Could not
// create temporary directory" followed by ":\r\n" and one line per failed stage when every stage
// failed.
ncstring CreateTempDir(SECURITY_ATTRIBUTES* security, std::u16string_view prefix,
                       const TempDirCalls& calls = TempDirCalls::System());

}  // namespace kesto
