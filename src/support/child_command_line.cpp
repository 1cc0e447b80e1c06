/*
 * Finds where the program path of a command line ends and refuses lines whose path could be read
 * in two ways. ParseProgramPath scans the text under one of two quoting rules;
 * CheckChildCommandLine runs it under both, goes on only when they agree on where the arguments
 * begin, and then examines the quoted path itself. A refusal goes into the caller's error record
 * as code 87 with its reason; no process is started here.
 */
#include "support/child_command_line.h"

namespace kesto {
namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::size_t SkipBlanks(std::u16string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

}  // namespace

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
    // An unclosed quote takes all the remaining text. With "C:\a b\x.exe" /q the closing quote is
    // at index 13, so length becomes 14 and rest 15.
    const std::size_t close = text.find(u'"', at + 1);
    at = close == std::u16string_view::npos ? text.size() : close + 1;
  } else {
    while (at < text.size() && text[at] > u' ') ++at;
  }
  span.length = at - span.start;
  // Equals text.size() when nothing follows the path, so substr(rest) stays valid and gives an
  // empty view.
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
  // For "a"b c the argument rule runs on to the blank (rest 5), while the program rule stops after
  // the second quote (rest 3): the line is refused.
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
