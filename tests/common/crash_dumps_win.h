#pragma once

// The dumps that the crash-dump tool wrote into the prefix user's "%LOCALAPPDATA%\CrashDumps".

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/minidump_file.h"

namespace kesto::testing {

struct WrittenDump {
  std::wstring path;
  std::uint32_t reason = 0;
  std::vector<unsigned char> bytes;
};

std::wstring CrashDumpFolder();

// The dumps of the process processId (0: of any process) of the program programName
// ("crash_probe.exe"), oldest first; each is deleted once read, so that a test sees only its own.
std::vector<WrittenDump> TakeCrashDumps(const std::wstring& programName, DWORD processId);

}  // namespace kesto::testing
