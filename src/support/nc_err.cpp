#include "support/nc_err.h"

namespace kesto {
namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::size_t SkipBlanks(std::u16string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

}  // namespace

void ThrowNcErr(const NcErr& error) {
  const ncstring callName = error.location != nullptr ? ncstring(error.location) : ncstring();
  switch (error.kind) {
    case kErrorKindWindows:
      throw WinApiError(error.code, callName);
    case kErrorKindStatus:
      throw NtStatusError(error.code, callName);
    case kErrorKindCom:
      throw ComError(error.code, callName);
    default:
      throw WinApiError(kErrorFunctionFailed, u"ThrowNcErr");
  }
}

std::uint32_t NcErrToWin32(const NcErr& error) noexcept {
  const std::uint32_t code = error.code;
  switch (error.kind) {
    case kErrorKindWindows:
      return code;
    case kErrorKindStatus:
      if (code == 0) return 0;
      if ((code & 0xFFFF0000u) == 0xC0070000u && (code & 0xFFFFu) != 0) return code & 0xFFFFu;
      return kErrorFunctionFailed;
    case kErrorKindCom:
      if (code == 0) return 0;
      if (static_cast<std::int32_t>(code) >= 0) return kErrorFunctionFailed;
      if (((code >> 16) & 0x1FFFu) == 7 && (code & 0xFFFFu) != 0) return code & 0xFFFFu;
      return kErrorFunctionFailed;
    default:
      return code == 0 ? 0 : kErrorFunctionFailed;
  }
}

void NormalizeNcErrFailure(NcErr& error, const char16_t* location) noexcept {
  if (error.kind == kErrorKindStatus && static_cast<std::int32_t>(error.code) >= 0) {
    error.code = 0xC0000001u;
  } else if (error.kind == kErrorKindCom && static_cast<std::int32_t>(error.code) >= 0) {
    error.code = 0x80004005u;
  } else if (error.kind != kErrorKindStatus && error.kind != kErrorKindCom && error.code == 0) {
    error.kind = kErrorKindWindows;
    error.code = kErrorFunctionFailed;
  }
  if (error.location == nullptr) error.location = location;
}

ProgramPathSpan ParseProgramPath(std::u16string_view text, ProgramPathRule rule) noexcept {
  ProgramPathSpan span;
  span.start = SkipBlanks(text, 0);
  std::size_t at = span.start;
  if (rule == ProgramPathRule::kArgument) {
    bool inQuotes = false;
    while (at < text.size()) {
      const char16_t c = text[at];
      if (c == u'"') {
        inQuotes = !inQuotes;
      } else if (!inQuotes && IsBlank(c)) {
        break;
      }
      ++at;
    }
  } else if (at < text.size() && text[at] == u'"') {
    const std::size_t close = text.find(u'"', at + 1);
    at = close == std::u16string_view::npos ? text.size() : close + 1;
  } else {
    while (at < text.size() && text[at] > u' ') ++at;
  }
  span.length = at - span.start;
  span.rest = SkipBlanks(text, at);
  return span;
}

bool CheckChildCommandLine(std::u16string_view commandLine, NcErr& error) noexcept {
  auto refuse = [&error](const char16_t* reason) {
    error.Set(kErrorKindWindows, kErrorInvalidParameter, reason);
    return false;
  };
  if (commandLine.empty()) return refuse(u"SpawnChildAndWait: Command line is empty");
  if (commandLine[0] != u'"') return refuse(u"SpawnChildAndWait: Program path must be quoted");
  const ProgramPathSpan asArgument = ParseProgramPath(commandLine, ProgramPathRule::kArgument);
  const ProgramPathSpan asProgram = ParseProgramPath(commandLine, ProgramPathRule::kProgramName);
  if (asArgument.rest != asProgram.rest) return refuse(u"SpawnChildAndWait: Program path is ambiguous");
  const std::u16string_view path = commandLine.substr(asProgram.start, asProgram.length);
  if (path.size() <= 2) return refuse(u"SpawnChildAndWait: Program path is empty or improperly quoted");
  if (path.front() != u'"' || path.back() != u'"') {
    return refuse(u"SpawnChildAndWait: Program path is improperly quoted");
  }
  const std::u16string_view inside = path.substr(1, path.size() - 2);
  if (inside.find_first_not_of(u"\t\n\r ") == std::u16string_view::npos) {
    return refuse(u"SpawnChildAndWait: Program path contains only whitespace");
  }
  for (char16_t c : inside) {
    if (c < 32 || c == 127) return refuse(u"SpawnChildAndWait: Program path contains one or more control characters");
    if (c == u'"') return refuse(u"SpawnChildAndWait: Program path contains one or more quote characters");
  }
  return true;
}

}  // namespace kesto
