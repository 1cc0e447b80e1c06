/*
 * Decides what a structured exception leads to and, as a separate step, throws the matching C++
 * exception. TranslationOf only reads its arguments and fills in a dump reason and a kind of
 * raise; ThrowTranslated later acts on the kind and ignores the reason. A caller can therefore ask
 * for the dump first and throw from another place. The name lookup is independent of both.
 */
#include "support/structured_exception.h"

namespace kesto {
namespace {

struct CodeName {
  std::uint32_t code;
  const char* name;
};

constexpr CodeName kCodeNames[] = {
    {0x80000001u, "EXCEPTION_GUARD_PAGE"},
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003u, "EXCEPTION_BREAKPOINT"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008u, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW"},
};

// Accesses below this address count as made through a null pointer (a member of a null object).
constexpr std::uintptr_t kNullPointerAreaEnd = 0x4000;

// Throws the class of code when it is one of Codes, else a StructuredException with the code.
template <std::uint32_t... Codes>
[[noreturn]] void ThrowOneOf(std::uint32_t code) {
  ((code == Codes ? throw StructuredExceptionOf<Codes>() : void()), ...);
  // A match in the fold above throws at once, so this is reached just for codes outside the list.
  throw StructuredException(code);
}

}  // namespace

// The result is a string literal in every case, so it is never null and needs no freeing.
const char* StructuredExceptionName(std::uint32_t code) noexcept {
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return "unrecognized structured exception";
}

SeTranslation TranslationOf(std::uint32_t code, std::size_t parameterCount, const std::uintptr_t* parameters) noexcept {
  SeTranslation translation;
  translation.code = code;
  switch (code) {
    case kExceptionGuardPage:
      // Here raise keeps its default, kNothing: a dump is asked for, but no C++ exception follows.
      translation.dumpReason = kCrashReasonGuardPage;
      return translation;
    case kExceptionStackOverflow:
      translation.dumpReason = kCrashReasonStackOverflow;
      return translation;
    case kExceptionAccessViolation:
      // The count is tested before the details are read. A read at 0x10 gives reason 201 and a
      // null pointer read; a write at 0x3FFF gives 202 and a null pointer write; address 0x4000 is
      // already an ordinary access violation. Unlike 102, reasons 201 and 202 are not fatal by
      // IsFatalCrashReason.
      if (parameterCount >= 2 && parameters != nullptr && parameters[1] < kNullPointerAreaEnd) {
        if (parameters[0] == 0) {
          translation.dumpReason = kCrashReasonNullPointerRead;
          translation.raise = SeTranslation::Raise::kNullPointerRead;
          return translation;
        }
        if (parameters[0] == 1) {
          translation.dumpReason = kCrashReasonNullPointerWrite;
          translation.raise = SeTranslation::Raise::kNullPointerWrite;
          return translation;
        }
      }
      // Also reached when details are missing or the access is of another kind, such as 8
      // (execution), even at address 0.
      translation.dumpReason = kCrashReasonAccessViolation;
      return translation;
    default:
      // The reverse of the cases above: an exception without a dump.
      translation.raise = SeTranslation::Raise::kCode;
      return translation;
  }
}

// Returns normally for kNothing, so a caller that must not continue has to handle the return.
void ThrowTranslated(const SeTranslation& translation) {
  switch (translation.raise) {
    case SeTranslation::Raise::kNothing:
      return;
    case SeTranslation::Raise::kNullPointerRead:
      throw SE_NullPointerRead();
    case SeTranslation::Raise::kNullPointerWrite:
      throw SE_NullPointerWrite();
    case SeTranslation::Raise::kCode:
      // Keep this list in step with the aliases in the header. A code left out still throws, but
      // as plain StructuredException, which a handler for its alias would not catch.
      ThrowOneOf<0x80000002u, 0x80000003u, 0x80000004u, 0xC0000006u, 0xC0000008u, 0xC000001Du, 0xC0000025u,
                 0xC0000026u, 0xC000008Cu, 0xC000008Du, 0xC000008Eu, 0xC000008Fu, 0xC0000090u, 0xC0000091u,
                 0xC0000092u, 0xC0000093u, 0xC0000094u, 0xC0000095u, 0xC0000096u>(translation.code);
  }
}

}  // namespace kesto
