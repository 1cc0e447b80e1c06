#pragma once

// The handler table of the entry: every exception that leaves the run becomes console text, a
// message box in interactive mode, an event-log record and an exit code.

#include <cstdint>
#include <functional>
#include <string_view>

#include "support/out_stream.h"

namespace kesto {

class RunReporter {
 public:
  virtual ~RunReporter() = default;
  // A message box with the given icon flag; called in interactive mode only.
  virtual void ShowMessage(std::uint32_t iconFlags, std::u16string_view text) = 0;
  // Hands the exit code and the text shown to the event-log writer.
  virtual void LogFailure(std::uint32_t exitCode, std::u16string_view text) = 0;
};

// Runs the product run function and returns its exit code: 0 when it returns normally.
std::uint32_t RunWithHandlers(const std::function<void()>& run, OutStream& out, RunReporter& reporter);

}  // namespace kesto
