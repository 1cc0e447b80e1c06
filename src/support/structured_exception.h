#pragma once

// Hardware (structured) exceptions as C++ exceptions, and the rule that decides, for an exception
// code and its access-violation details, whether a dump is asked for and which exception is raised.

#include <cstddef>
#include <cstdint>
#include <exception>

namespace kesto {

// The name of a structured exception code ("EXCEPTION_INT_DIVIDE_BY_ZERO"), or
// "unrecognized structured exception".
const char* StructuredExceptionName(std::uint32_t code) noexcept;

class StructuredException : public std::exception {
 public:
  explicit StructuredException(std::uint32_t code) noexcept : m_code(code) {}
  std::uint32_t Code() const noexcept { return m_code; }
  const char* what() const noexcept override { return StructuredExceptionName(m_code); }

 private:
  std::uint32_t m_code;
};

class SE_AccessViolation : public StructuredException {
 public:
  SE_AccessViolation() noexcept : StructuredException(0xC0000005u) {}
};

class SE_NullPointerAccess : public SE_AccessViolation {
 public:
  const char* what() const noexcept override { return "Null pointer access"; }
};

class SE_NullPointerRead final : public SE_NullPointerAccess {
 public:
  const char* what() const noexcept override { return "Null pointer read"; }
};

class SE_NullPointerWrite final : public SE_NullPointerAccess {
 public:
  const char* what() const noexcept override { return "Null pointer write"; }
};

// The exception of one code; each is its own class, derived directly from StructuredException.
template <std::uint32_t kCode>
class StructuredExceptionOf final : public StructuredException {
 public:
  StructuredExceptionOf() noexcept : StructuredException(kCode) {}
};

using SE_DatatypeMisalignment = StructuredExceptionOf<0x80000002u>;
using SE_Breakpoint = StructuredExceptionOf<0x80000003u>;
using SE_SingleStep = StructuredExceptionOf<0x80000004u>;
using SE_InPageError = StructuredExceptionOf<0xC0000006u>;
using SE_InvalidHandle = StructuredExceptionOf<0xC0000008u>;
using SE_IllegalInstruction = StructuredExceptionOf<0xC000001Du>;
using SE_NoncontinuableException = StructuredExceptionOf<0xC0000025u>;
using SE_InvalidDisposition = StructuredExceptionOf<0xC0000026u>;
using SE_ArrayBoundsExceeded = StructuredExceptionOf<0xC000008Cu>;
using SE_FltDenormalOperand = StructuredExceptionOf<0xC000008Du>;
using SE_FltDivideByZero = StructuredExceptionOf<0xC000008Eu>;
using SE_FltInexactResult = StructuredExceptionOf<0xC000008Fu>;
using SE_FltInvalidOperation = StructuredExceptionOf<0xC0000090u>;
using SE_FltOverflow = StructuredExceptionOf<0xC0000091u>;
using SE_FltStackCheck = StructuredExceptionOf<0xC0000092u>;
using SE_FltUnderflow = StructuredExceptionOf<0xC0000093u>;
using SE_IntDivideByZero = StructuredExceptionOf<0xC0000094u>;
using SE_IntOverflow = StructuredExceptionOf<0xC0000095u>;
using SE_PrivInstruction = StructuredExceptionOf<0xC0000096u>;

inline constexpr std::uint32_t kExceptionGuardPage = 0x80000001u;
inline constexpr std::uint32_t kExceptionAccessViolation = 0xC0000005u;
inline constexpr std::uint32_t kExceptionStackOverflow = 0xC00000FDu;

// Reason codes of dump requests.
inline constexpr std::uint32_t kCrashReasonUnhandledStructuredException = 101;
inline constexpr std::uint32_t kCrashReasonAccessViolation = 102;
inline constexpr std::uint32_t kCrashReasonStackOverflow = 103;
inline constexpr std::uint32_t kCrashReasonGuardPage = 104;
inline constexpr std::uint32_t kCrashReasonPureVirtualCall = 105;
inline constexpr std::uint32_t kCrashReasonTerminate = 106;
inline constexpr std::uint32_t kCrashReasonEnsureAbort = 107;
inline constexpr std::uint32_t kCrashReasonAllocationFailed = 108;
inline constexpr std::uint32_t kCrashReasonNullPointerRead = 201;
inline constexpr std::uint32_t kCrashReasonNullPointerWrite = 202;

// Fatal reasons: after their dump the watcher serves no other request.
constexpr bool IsFatalCrashReason(std::uint32_t reason) noexcept { return reason >= 100 && reason <= 199; }

// What the translator does with one structured exception.
struct SeTranslation {
  enum class Raise : std::uint8_t { kNothing, kCode, kNullPointerRead, kNullPointerWrite };
  std::uint32_t dumpReason = 0;  // 0: no dump is asked for
  Raise raise = Raise::kNothing;
  std::uint32_t code = 0;  // the exception's code
};

// parameterCount and parameters are the exception record's (for an access violation the first is
// the kind of access, 0 read, 1 write, 8 execution, the second the address).
SeTranslation TranslationOf(std::uint32_t code, std::size_t parameterCount, const std::uintptr_t* parameters) noexcept;

// Raises the exception the translation names; nothing when it names none.
void ThrowTranslated(const SeTranslation& translation);

}  // namespace kesto
