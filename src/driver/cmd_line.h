#pragma once

#include "support/exceptions.h"

namespace kesto {

// The installer's command line, split into items and classified.
class CmdLine {
 public:
  // A usage error; the entry prints "Usage error: " + the text and the short usage text (exit 210).
  class Err : public WStrException {
   public:
    using WStrException::WStrException;
  };

  virtual ~CmdLine() = default;
};

}  // namespace kesto
