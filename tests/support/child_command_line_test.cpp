/*
 * Checks how the first argument of a command line is found and which command lines are refused,
 * without starting a process. Both halves run a table of UTF-16 texts through a parameterised
 * test: the first expects offsets from ParseProgramPath under one of two rules, the second a
 * verdict and an error record from CheckChildCommandLine. The rows share no state, so a new case
 * needs just a row with its own name.
 */
#include "support/child_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace kesto {
namespace {

struct PathCase {
  const char* name;
  std::u16string_view text;
  ProgramPathRule rule;
  // Counted in UTF-16 units. The length includes the quotes, and rest is where the text goes on
  // after the blanks that follow: 0, 5 and 6 for a.exe x.
  std::size_t start, length, rest;
};

class ParseProgramPathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(ParseProgramPathTable, FindsTheFirstArgument) {
  const PathCase& c = GetParam();
  const ProgramPathSpan span = ParseProgramPath(c.text, c.rule);
  EXPECT_EQ(span.start, c.start);
  EXPECT_EQ(span.length, c.length);
  EXPECT_EQ(span.rest, c.rest);
}

constexpr auto kArg = ProgramPathRule::kArgument;
constexpr auto kProg = ProgramPathRule::kProgramName;

// The rules differ in what a quote does. For an argument, quotes may open and close inside the
// text, so a"b c"d is one piece of 7 units. For a program name a quote counts just at the start:
// the same text stops at the blank after 3 units, and a closing quote ends the name even with an x
// right behind it.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseProgramPathTable,
    ::testing::ValuesIn(std::vector<PathCase>{
        {"ArgPlain", u"a.exe x", kArg, 0, 5, 6},
        {"ProgPlain", u"a.exe x", kProg, 0, 5, 6},
        {"ArgQuotedWithBlank", u"\"C:\\a b\\c.exe\"  -x", kArg, 0, 14, 16},
        {"ProgQuotedWithBlank", u"\"C:\\a b\\c.exe\"  -x", kProg, 0, 14, 16},
        {"ArgQuoteThenText", u"\"C:\\a b\"x y", kArg, 0, 9, 10},
        {"ProgQuoteThenText", u"\"C:\\a b\"x y", kProg, 0, 8, 8},
        {"ArgQuoteInside", u"a\"b c\"d e", kArg, 0, 7, 8},
        {"ProgQuoteInsideStopsAtBlank", u"a\"b c\"d e", kProg, 0, 3, 4},
        {"ArgUnclosed", u"\"abc def", kArg, 0, 8, 8},
        {"ProgUnclosed", u"\"abc def", kProg, 0, 8, 8},
        {"ArgTabs", u"a\t\tb", kArg, 0, 1, 3},
        {"LeadingBlanksSkipped", u"  a b", kArg, 2, 1, 4},
        {"ProgStopsAtControlCharacters", u"ab\ncd", kProg, 0, 2, 2},
        {"Empty", u"", kArg, 0, 0, 0},
        {"EmptyQuotes", u"\"\" x", kProg, 0, 2, 3},
    }),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandLineCase {
  const char* name;
  std::u16string_view commandLine;
  std::u16string_view reason;  // empty: accepted
};

class ChildCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ChildCommandLine, IsCheckedBeforeStarting) {
  const CommandLineCase& c = GetParam();
  NcErr error;
  const bool accepted = CheckChildCommandLine(c.commandLine, error);
  if (c.reason.empty()) {
    EXPECT_TRUE(accepted);
    EXPECT_EQ(error.code, 0u);
    return;
  }
  EXPECT_FALSE(accepted);
  EXPECT_EQ(error.kind, 2u);
  EXPECT_EQ(error.code, 87u);
  // Fatal on purpose: building the view below from a null pointer would be undefined.
  ASSERT_NE(error.location, nullptr);
  EXPECT_EQ(std::u16string_view(error.location), c.reason);
}

// The rows also fix which reason wins: a path of just line breaks counts as whitespace, not as
// control characters. The Nul row gives its length of 11 because a view made from the bare literal
// would end at the embedded null.
INSTANTIATE_TEST_SUITE_P(
    Table, ChildCommandLine,
    ::testing::ValuesIn(std::vector<CommandLineCase>{
        {"Plain", u"\"C:\\Program Files\\x.exe\" /a", u""},
        {"NoArguments", u"\"C:\\x.exe\"", u""},
        {"Empty", u"", u"SpawnChildAndWait: Command line is empty"},
        {"Unquoted", u"C:\\x.exe /a", u"SpawnChildAndWait: Program path must be quoted"},
        {"LeadingBlank", u" \"C:\\x.exe\"", u"SpawnChildAndWait: Program path must be quoted"},
        {"ContinuesAfterQuote", u"\"C:\\x\".exe /a", u"SpawnChildAndWait: Program path is ambiguous"},
        {"EmbeddedQuote", u"\"C:\\a\"b\".exe\"", u"SpawnChildAndWait: Program path is ambiguous"},
        {"EmptyQuotes", u"\"\" /a", u"SpawnChildAndWait: Program path is empty or improperly quoted"},
        {"LoneQuote", u"\"", u"SpawnChildAndWait: Program path is empty or improperly quoted"},
        {"Unclosed", u"\"C:\\x.exe /a", u"SpawnChildAndWait: Program path is improperly quoted"},
        {"OnlyBlanks", u"\" \t \" /a", u"SpawnChildAndWait: Program path contains only whitespace"},
        {"OnlyLineBreaks", u"\"\r\n\"", u"SpawnChildAndWait: Program path contains only whitespace"},
        {"Tab", u"\"C:\\a\tb.exe\"", u"SpawnChildAndWait: Program path contains one or more control characters"},
        {"Delete", u"\"C:\\a\x7F.exe\"", u"SpawnChildAndWait: Program path contains one or more control characters"},
        {"Nul", std::u16string_view(u"\"C:\\a\0.exe\"", 11),
         u"SpawnChildAndWait: Program path contains one or more control characters"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kesto
