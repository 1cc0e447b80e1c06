/*
 * Builds the text of a failed check piece by piece in UTF-16 and throws it; the abort path instead
 * formats straight to stderr and ends the process, so it needs no caller that catches.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/ensure.h"
#include "support/exceptions.h"
#include "support/library_version.h"
#include "support/number_text.h"
#include "support/text_convert.h"

namespace kesto {

// The host build reports a failed check with the same text as Windows, naming the Linux process.
void EnsureCheckFailed(const char* functionName, const char* conditionText, unsigned line) {
  ncstring text(u"Ensure check failed in module 'host', version ");
  text += WidenAscii(kSupportLibraryVersion);
  text += u", PID ";
  text += DecimalText(static_cast<std::uint64_t>(getpid()));
  text += u", TID ";
  text += DecimalText(static_cast<std::uint64_t>(gettid()));
  text += u", function '";
  text += WidenAscii(functionName);
  text += u"', line ";
  text += DecimalText(static_cast<std::uint32_t>(line));
  text += u":\n";
  text += WidenAscii(conditionText);
  throw StrEnsureFailed(std::move(text));
}

void EnsureAbort(const char* conditionText, const char* functionName, unsigned line) {
  std::fprintf(stderr, "\nEnsure check failed in function '%s', line %u:\n%s\n", functionName, line, conditionText);
  // A Linux parent sees only the low eight bits of an exit status: 34821 - 136 * 256 = 5. _Exit
  // runs no destructors and no atexit handlers.
  std::_Exit(34821 & 0xFF);
}

}  // namespace kesto
