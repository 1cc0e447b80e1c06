#pragma once

// How installation operations ask the user and apply the error policy: the installer's message
// box and decisions outside tests; answers given by the test inside them.

#include <cstdint>
#include <string_view>

namespace kesto {

class OperationPrompts {
 public:
  virtual ~OperationPrompts() = default;
  // The installer's message box (ShowInstallerMessage): the pressed button, 0 when it could not
  // be shown.
  virtual int ShowMessage(std::uint32_t flags, std::u16string_view text) const;
  // The decision on a destination file that exists: returns when it may be overwritten ("-force",
  // or the user's Yes in interactive mode, both a warning); otherwise prints the error and ends the
  // run with exit code 104.
  virtual void HandleExistingFile(std::u16string_view path) const;

  static const OperationPrompts& System();
};

}  // namespace kesto
