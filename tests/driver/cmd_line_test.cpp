/*
 * Checks how CmdLine cuts a raw command line into parameters and options, answers lookups by name
 * and reports what was left unasked. The table test runs these stages in order, because the report
 * depends on what the lookups consumed. The single tests after it cover what the table drops or
 * leaves at its default: lookup answers, raw positions, help requests, parsing with the extra
 * behaviours off, and the error's base type.
 */
#include "driver/cmd_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_printers.h"

namespace kesto {
namespace {

// An option without a value and one with an empty value differ only in hasValue: -a gives false,
// -a= gives true with empty text.
struct ExpectedItem {
  std::u16string_view name;
  std::uint32_t kind;
  bool hasValue = false;
  std::u16string_view value = {};
};

// A lookup made before the final check: a flag ("f") or a value ("v") of the given name.
struct Lookup {
  char what;
  std::u16string_view name;
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores, as GoogleTest demands.
struct CmdLineCase {
  const char* name;
  std::u16string_view line;
  std::vector<ExpectedItem> items;
  std::vector<Lookup> lookups;
  // The program's own item does not show up here though no lookup asks for it: "p - x /" reports
  // -, x and / but not p.
  std::u16string_view report;  // empty: everything was consumed
};

constexpr std::uint32_t P = CmdLine::kParameter;
constexpr std::uint32_t H = CmdLine::kHyphenOption;
constexpr std::uint32_t S = CmdLine::kSlashOption;

// Quoting: in "D:\X\" -acceptEULA the backslash makes the second quote literal, so the value runs
// on to the end as D:\X" -acceptEULA; two backslashes there give one and let the quote close.
// Lookups: the last occurrence of a name decides its form, so asking for the flag after -force
// -force=1 fails and both are reported. Report: parameters come first in line order, then options
// by upper-cased name, so /a, -b=1, -C.
std::vector<CmdLineCase> Cases() {
  return {
      {"QuotedValueWithBlanks",
       u"KestoInstaller -installDir=\"D:\\Program Files\\Kesto\" -acceptEULA",
       {{u"KestoInstaller", P}, {u"installDir", H, true, u"D:\\Program Files\\Kesto"}, {u"acceptEULA", H}},
       {{'v', u"installDir"}, {'f', u"acceptEULA"}},
       u""},
      {"QuotedProgramPath",
       u"\"C:\\Program Files\\Kesto Setup.exe\" -force",
       {{u"C:\\Program Files\\Kesto Setup.exe", P}, {u"force", H}},
       {{'f', u"force"}},
       u""},
      {"SlashAndUpperCaseAreTheSameOption",
       u"p /acceptEULA -ACCEPTEULA",
       {{u"p", P}, {u"acceptEULA", S}, {u"ACCEPTEULA", H}},
       {{'f', u"acceptEula"}},
       u""},
      {"EscapedClosingQuoteKeepsTheQuoteOpen",
       u"p -installDir=\"D:\\X\\\" -acceptEULA",
       {{u"p", P}, {u"installDir", H, true, u"D:\\X\" -acceptEULA"}},
       {{'v', u"installDir"}},
       u""},
      {"DoubledBackslashBeforeClosingQuote",
       u"p -installDir=\"D:\\X\\\\\" -force",
       {{u"p", P}, {u"installDir", H, true, u"D:\\X\\"}, {u"force", H}},
       {{'v', u"installDir"}, {'f', u"force"}},
       u""},
      {"BackslashesNotBeforeAQuoteAreLiteral",
       u"p -installDir=C:\\\\server\\share\\",
       {{u"p", P}, {u"installDir", H, true, u"C:\\\\server\\share\\"}},
       {{'v', u"installDir"}},
       u""},
      {"EmptyQuotedValue", u"p -a=\"\"", {{u"p", P}, {u"a", H, true, u""}}, {{'v', u"a"}}, u""},
      {"EmptyValue", u"p -a=", {{u"p", P}, {u"a", H, true, u""}}, {{'v', u"a"}}, u""},
      {"ValueContainsEquals", u"p -k=a=b", {{u"p", P}, {u"k", H, true, u"a=b"}}, {{'v', u"k"}}, u""},
      {"EmptyQuotesAloneAreIgnored", u"p \"\"  \"\"", {{u"p", P}}, {}, u""},
      {"OneCharacterTokensAreParameters",
       u"p - x /",
       {{u"p", P}, {u"-", P}, {u"x", P}, {u"/", P}},
       {},
       u"Unexpected option: -.\nUnexpected option: x.\nUnexpected option: /."},
      {"AfterDoubleDashEverythingIsAParameter",
       u"p -- -force -- x",
       {{u"p", P}, {u"-force", P}, {u"--", P}, {u"x", P}},
       {{'f', u"force"}},
       u"Unexpected option: -force.\nUnexpected option: --.\nUnexpected option: x."},
      {"FlagThenValueOfTheSameName",
       u"p -force -force=1",
       {{u"p", P}, {u"force", H}, {u"force", H, true, u"1"}},
       {{'f', u"force"}},
       u"Unexpected parameter: -force.\nUnexpected parameter: -force=1."},
      {"ValueThenFlagOfTheSameName",
       u"p -installDir=C:\\K -installDir",
       {{u"p", P}, {u"installDir", H, true, u"C:\\K"}, {u"installDir", H}},
       {{'v', u"installDir"}},
       u"Unexpected parameter: -installDir=C:\\K.\nUnexpected parameter: -installDir."},
      {"LastValueWinsAndAllAreConsumed",
       u"p -a=1 /A=2",
       {{u"p", P}, {u"a", H, true, u"1"}, {u"A", S, true, u"2"}},
       {{'v', u"a"}},
       u""},
      {"ReportOrderParametersThenOptionsByName",
       u"p zeta -b=1 /a -C x +y",
       {{u"p", P}, {u"zeta", P}, {u"b", H, true, u"1"}, {u"a", S}, {u"C", H}, {u"x", P}, {u"+y", P}},
       {},
       u"Unexpected option: zeta.\nUnexpected option: x.\nUnexpected option: +y.\nUnexpected parameter: /a.\n"
       u"Unexpected parameter: -b=1.\nUnexpected parameter: -C."},
      {"NamesAreOrderedAfterMappingToUpperCase",  // '_' (0x5F) sorts after 'A' (0x41) but before 'a' (0x61)
       u"p -_x -ax",
       {{u"p", P}, {u"_x", H}, {u"ax", H}},
       {},
       u"Unexpected parameter: -ax.\nUnexpected parameter: -_x."},
      {"DoubledQuotesInsideQuotes",
       u"p \"a\"\"b\" -v=\"x\"\"y\"",
       {{u"p", P}, {u"a\"b", P}, {u"v", H, true, u"x\"y"}},
       {{'v', u"v"}},
       u"Unexpected option: a\"b."},
      {"QuotesInsideAToken", u"p -d=C:\\\"a b\"\\c", {{u"p", P}, {u"d", H, true, u"C:\"a"}, {u"b\\c", P}}, {},
       u"Unexpected option: b\\c.\nUnexpected parameter: -d=C:\"a."},
      {"AllSeparators",
       u"p\t-a\r\n-b  \t",
       {{u"p", P}, {u"a", H}, {u"b", H}},
       {{'f', u"a"}, {'f', u"b"}},
       u""},
      {"UnterminatedQuoteRunsToTheEnd",
       u"p -installDir=\"C:\\a b",
       {{u"p", P}, {u"installDir", H, true, u"C:\\a b"}},
       {{'v', u"installDir"}},
       u""},
      {"WrongFormsAreReported",
       u"p -acceptEULA=yes -installDir",
       {{u"p", P}, {u"acceptEULA", H, true, u"yes"}, {u"installDir", H}},
       {{'f', u"acceptEULA"}, {'v', u"installDir"}},
       u"Unexpected parameter: -acceptEULA=yes.\nUnexpected parameter: -installDir."},
      {"EmptyCommandLine", u"", {}, {}, u""},
  };
}

class CmdLineTable : public ::testing::TestWithParam<CmdLineCase> {};

TEST_P(CmdLineTable, ItemsLookupsAndReport) {
  const CmdLineCase& c = GetParam();
  CmdLine cmdLine(c.line);
  const auto& items = cmdLine.Items();
  // Stops on a different count, because the loop indexes both lists with the same i.
  ASSERT_EQ(items.size(), c.items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].name, c.items[i].name);
    EXPECT_EQ(items[i].kind, c.items[i].kind);
    EXPECT_EQ(items[i].hasValue, c.items[i].hasValue);
    EXPECT_EQ(items[i].value, c.items[i].value);
    // Parsing alone must consume nothing, which can be seen only before the lookups below.
    EXPECT_FALSE(items[i].consumed);
  }
  for (const Lookup& lookup : c.lookups) {
    if (lookup.what == 'f') {
      // The answer is dropped here: a lookup that fails shows in the report instead, as its option
      // stays unconsumed.
      cmdLine.HasFlag(lookup.name);
    } else {
      ncstring value;
      cmdLine.GetValue(lookup.name, value);
    }
  }
  ncstring report;
  try {
    cmdLine.CheckAllConsumed();
  } catch (const CmdLine::Err& error) {
    report = error.Description();
    // Without this, an error with no text would pass in a row that expects no error.
    EXPECT_FALSE(report.empty());
  }
  EXPECT_EQ(report, c.report);
}

INSTANTIATE_TEST_SUITE_P(Lines, CmdLineTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CmdLineCase>& info) { return std::string(info.param.name); });

// Positions count characters of the raw text, quotes included, with end exclusive: the option
// covers 6 to 26 and x covers 27 to 28.
TEST(CmdLine, ItemsKeepTheirRawPositions) {
  CmdLine cmdLine(u"prog  -installDir=\"C:\\a b\" x");
  const auto& items = cmdLine.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(cmdLine.Text().substr(items[1].start, items[1].end - items[1].start), u"-installDir=\"C:\\a b\"");
  EXPECT_EQ(cmdLine.Text().substr(items[2].start, items[2].end - items[2].start), u"x");
  // These are indexes into Items(), not text positions; the program counts as item 0.
  EXPECT_EQ(cmdLine.Parameters(), (std::vector<std::uint32_t>{0, 2}));
}

TEST(CmdLine, LookupsAnswerAndConsumeByForm) {
  CmdLine cmdLine(u"p -flag -value=1 -both -both=2");
  ncstring value = u"unchanged";
  // A failed GetValue must leave the caller's text alone, so a default put there beforehand
  // survives.
  EXPECT_FALSE(cmdLine.GetValue(u"flag", value));  // a flag has no value
  EXPECT_EQ(value, u"unchanged");
  EXPECT_FALSE(cmdLine.HasFlag(u"value"));  // a value is no flag
  EXPECT_FALSE(cmdLine.HasFlag(u"missing"));
  EXPECT_FALSE(cmdLine.Items()[1].consumed);
  EXPECT_FALSE(cmdLine.Items()[2].consumed);

  // With false as second argument the lookup only answers; the call without it, below, also marks
  // the item consumed.
  EXPECT_TRUE(cmdLine.HasFlag(u"FLAG", false));
  EXPECT_FALSE(cmdLine.Items()[1].consumed);
  EXPECT_TRUE(cmdLine.HasFlag(u"flag"));
  EXPECT_TRUE(cmdLine.Items()[1].consumed);

  // The last occurrence has a value, so the lookup succeeds and marks the earlier plain -both as
  // well.
  EXPECT_TRUE(cmdLine.GetValue(u"both", value));
  EXPECT_EQ(value, u"2");
  EXPECT_TRUE(cmdLine.Items()[3].consumed);  // every occurrence
  EXPECT_TRUE(cmdLine.Items()[4].consumed);
}

TEST(CmdLine, HelpRequestIsAFlagAndConsumesNothing) {
  for (const std::u16string_view line : {u"p -?", u"p /h", u"p -HELP", u"p -? -h"}) {
    CmdLine cmdLine(line);
    EXPECT_TRUE(cmdLine.IsHelpRequested()) << ToUtf8ForTest(line);
    // The help option itself is left over here, so a caller must act on IsHelpRequested() before
    // checking for leftovers.
    EXPECT_THROW(cmdLine.CheckAllConsumed(), CmdLine::Err);
  }
  // No help request among these: -?=1 carries a value, a lone ? is a parameter, and -helpme is not
  // matched by its beginning.
  for (const std::u16string_view line : {u"p", u"p -?=1", u"p ?", u"p -helpme"}) {
    CmdLine cmdLine(line);
    EXPECT_FALSE(cmdLine.IsHelpRequested()) << ToUtf8ForTest(line);
  }
}

TEST(CmdLine, BehavioursCanBeLeftOut) {
  // No slash options: "/a" is a parameter. No backslash escapes: the quote after a backslash
  // closes. No doubled quotes: "" inside quotes closes and reopens.
  CmdLine cmdLine(u"p /a -d=\"C:\\dir\\\" -force \"x\"\"y\"", 0);
  const auto& items = cmdLine.Items();
  // The count already shows that the quote closed: were it escaped, -force would be part of the
  // value.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[1].name, u"/a");
  EXPECT_EQ(items[1].kind, CmdLine::kParameter);
  EXPECT_EQ(items[2].value, u"C:\\dir\\");
  EXPECT_EQ(items[3].name, u"force");
  EXPECT_EQ(items[4].name, u"xy");
}

TEST(CmdLine, ErrIsAWStrException) {
  CmdLine cmdLine(u"p -x");
  try {
    cmdLine.CheckAllConsumed();
    FAIL() << "no error";
  } catch (const WStrException& error) {
    EXPECT_EQ(ncstring(error.Description()), u"Unexpected parameter: -x.");
  }
}

}  // namespace
}  // namespace kesto
