#pragma once

#include <cstdint>

#include "support/exceptions.h"

namespace kesto {

// A failure that ends the run with an exit code (0: no specific code, reported as 150).
class InstallError : public WStrException {
 public:
  InstallError(ncstring message, std::uint32_t exitCode) : WStrException(std::move(message)), m_exitCode(exitCode) {}
  std::uint32_t ExitCode() const noexcept { return m_exitCode; }

 private:
  std::uint32_t m_exitCode;
};

}  // namespace kesto
