#pragma once

// The command line of a child process: where its program path ends, and the checks a command line
// passes before a child is started with it.

#include <cstddef>
#include <string_view>

#include "support/nc_err.h"

namespace kesto {

// The first argument of a command line: where it starts (leading blanks skipped), its length
// (quotes included) and where the rest starts (the blanks after it skipped).
struct ProgramPathSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t rest = 0;
};

enum class ProgramPathRule {
  kArgument = 0,     // double quotes toggle; ends at a blank outside quotes
  kProgramName = 1,  // a leading quote runs to the next quote; otherwise up to a blank
};

ProgramPathSpan ParseProgramPath(std::u16string_view text, ProgramPathRule rule) noexcept;

// The checks of a child's command line before it is started: true when it may be started, else
// false with code 87 and the reason in the record.
bool CheckChildCommandLine(std::u16string_view commandLine, NcErr& error) noexcept;

}  // namespace kesto
