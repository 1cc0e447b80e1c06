#pragma once

// The installer's options, read from the command line into InstallerState and validated together.

#include <functional>
#include <optional>
#include <string_view>

#include "driver/cmd_line.h"
#include "installer/installer_state.h"

namespace kesto {

// Makes a path absolute (GetFullPathNameW on Windows); nothing when that fails.
using MakeAbsolutePath = std::function<std::optional<ncstring>(std::u16string_view path)>;

// Reads every option in a fixed order. Raises CmdLine::Err with the first problem found, or
// SilentExit (200 for -?, 201 for -help-codes). Items it does not recognise stay unconsumed for
// CmdLine::CheckAllConsumed.
void ParseOptions(InstallerState& state, CmdLine& cmdLine, const MakeAbsolutePath& makeAbsolute);

// The codes "-continueOnError=" accepts.
bool IsContinuableErrorCode(std::uint32_t code) noexcept;

}  // namespace kesto
