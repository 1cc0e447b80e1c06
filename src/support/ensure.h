#pragma once

// Internal-consistency checks. A failed check raises StrEnsureFailed (reported by the entry as an
// exception, exit code 150); where raising is impossible, EnsureAbort ends the process.

namespace kesto {

[[noreturn]] void EnsureCheckFailed(const char* functionName, const char* conditionText, unsigned line);
[[noreturn]] void EnsureAbort(const char* conditionText, const char* functionName, unsigned line);

}  // namespace kesto

#define KESTO_ENSURE(condition)                                       \
  do {                                                                \
    if (!(condition)) ::kesto::EnsureCheckFailed(__func__, #condition, __LINE__); \
  } while (0)
