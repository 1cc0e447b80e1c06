#pragma once

// The exit-code space: 0 success, 1 to 63 warning bits, above 63 the failure's code.

#include <cstdint>
#include <span>
#include <string_view>

#include "support/nc_string.h"

namespace kesto {

namespace exit_code {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kWarningErrorsIgnored = 1;
inline constexpr std::uint32_t kDirectoryIsNotDirectory = 101;
inline constexpr std::uint32_t kDirectoryNotCreated = 102;
inline constexpr std::uint32_t kDirectoryNotEmpty = 103;
inline constexpr std::uint32_t kFileExists = 104;
inline constexpr std::uint32_t kUninstallFailed = 107;
inline constexpr std::uint32_t kDirectoryNotSecured = 108;
inline constexpr std::uint32_t kFileNotWritten = 109;
inline constexpr std::uint32_t kUninstallerNotRegistered = 113;
inline constexpr std::uint32_t kEventSourceNotRegistered = 117;
inline constexpr std::uint32_t kUnsupportedWindows = 130;
inline constexpr std::uint32_t kInsufficientPrivileges = 131;
inline constexpr std::uint32_t kEulaNotAccepted = 140;
inline constexpr std::uint32_t kTerminatedByException = 150;
inline constexpr std::uint32_t kLockFileFailed = 151;
inline constexpr std::uint32_t kAnotherInstallerRunning = 152;
inline constexpr std::uint32_t kUnspecifiedError = 154;
inline constexpr std::uint32_t kHelpDisplayed = 200;
inline constexpr std::uint32_t kExitCodeHelpDisplayed = 201;
inline constexpr std::uint32_t kUsageError = 210;
inline constexpr std::uint32_t kCanceledByUser = 220;
inline constexpr std::uint32_t kRestartRequired = 300;
}  // namespace exit_code

// Row flag: this installer returns the code (only such rows appear in the help text).
inline constexpr std::uint32_t kExitCodeSupported = 4;

struct ExitCodeRow {
  std::uint32_t code;
  std::u16string_view text;  // without final period
  std::uint32_t flags;
};

// The warning rows and the error rows of the maker's shared table, in table order. The error rows
// end with a row of code 0 and empty text.
std::span<const ExitCodeRow> WarningCodeRows();
std::span<const ExitCodeRow> ErrorCodeRows();

// The one-line result summary of a code ("Installation completed successfully", ...).
ncstring SummarizeExitCode(std::uint32_t code);

// The text printed for "-help-codes".
ncstring ExitCodeHelpText();

}  // namespace kesto
