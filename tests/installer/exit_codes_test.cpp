/*
 * Pins the texts that explain exit codes and usage to the user, and the shape of the table of
 * error rows. The help text and the usage texts are compared as whole strings, while single codes
 * go through SummarizeExitCode in a table of cases. Codes from 1 to 63 are sums of warning bits
 * and higher ones are errors, which is why the cases mix sums, listed errors and unknown numbers.
 */
#include "installer/exit_codes.h"

#include <gtest/gtest.h>

#include "common/text_printers.h"
#include "driver/usage_text.h"

namespace kesto {
namespace {

// Any change of wording, order or padding fails here, so a new code in the help needs its line in
// this literal. The help is narrower than what SummarizeExitCode knows: it lists one warning and
// leaves out code 105, for which the cases below expect a text.
TEST(ExitCodeHelpText, IsTheWholeText) {
  EXPECT_EQ(ExitCodeHelpText(),
            u"Summary:\n"
            u"   0 Installation completed successfully\n"
            u"1-63 Installation completed with one or more warnings\n"
            u"     Pass -exitZero to return 0 in this case, ignoring any warnings\n"
            u" >63 Installation failed\n"
            u"\n"
            u"This installer supports the following warning:\n"
            u"   1 One or more errors were ignored due to -force, -continueOnError, or user input\n"
            u"\n"
            u"Errors:\n"
            u" 300 Installation cannot proceed until Windows is restarted\n"
            u"\n"
            u" 220 Canceled by user\n"
            u" 210 Usage error\n"
            u" 201 Exit code help text displayed\n"
            u" 200 Help text displayed\n"
            u"\n"
            u" 154 An unspecified error occurred\n"
            u" 152 Another Halvern software installer is running\n"
            u" 151 Could not initialize Halvern installer lock file\n"
            u" 150 Installation terminated by exception\n"
            u" 140 The End User License Agreement was not accepted\n"
            u" 131 The current process has insufficient privileges\n"
            u" 130 Unsupported Windows version\n"
            u" 117 Event source could not be registered\n"
            u" 113 Uninstaller could not be registered\n"
            u" 109 A target file could not be created or written\n"
            u" 108 Could not secure installation directory\n"
            u" 107 Could not uninstall existing installation\n"
            u" 104 A destination file already exists\n"
            u" 103 A destination directory already exists and is not empty\n"
            u" 102 A destination directory could not be created\n"
            u" 101 A destination directory already exists but is not a directory\n");
}

TEST(ExitCodeTable, ErrorRowsDescendAndEndWithCodeZero) {
  const auto rows = ErrorCodeRows();
  // Stops the test on an empty table, where back() would be undefined.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().code, 0u);
  EXPECT_TRUE(rows.back().text.empty());
  // The strict comparison also rules out duplicate codes. The bound leaves out the closing row,
  // which was checked above, and is written as i + 1 so that nothing is subtracted from an
  // unsigned size.
  for (std::size_t i = 1; i + 1 < rows.size(); ++i) EXPECT_LT(rows[i].code, rows[i - 1].code);
  // The count includes the closing row with code 0, so adding or removing a row means changing
  // this number.
  EXPECT_EQ(rows.size(), 44u);
}

// The text is a view, which is fine for the string literals used below but would dangle on a
// temporary string.
struct SummaryCase {
  std::uint32_t code;
  std::u16string_view text;
};

class SummarizeExitCodeTable : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummarizeExitCodeTable, Summarizes) { EXPECT_EQ(SummarizeExitCode(GetParam().code), GetParam().text); }

// 17 is 16 + 1, so it gives two lines, the one for bit 1 first, under the plural "warnings". 3 is
// 2 + 1, but bit 2 has no text, so one line remains and the heading stays singular. 64 is just
// past the warning range and, like 999, gets the general failure text.
INSTANTIATE_TEST_SUITE_P(
    Table, SummarizeExitCodeTable,
    ::testing::ValuesIn(std::vector<SummaryCase>{
        {0, u"Installation completed successfully"},
        {1, u"Installation completed with warning:\n- One or more errors were ignored due to -force, "
            u"-continueOnError, or user input"},
        {17, u"Installation completed with warnings:\n- One or more errors were ignored due to -force, "
             u"-continueOnError, or user input\n- Full functionality will be available after Windows is restarted"},
        {36, u"Installation completed with warnings:\n- Configuration could not be upgraded or imported\n"
             u"- Self-signed TLS certificate for FTPS could not be generated"},
        {2, u"Installation completed with warning:"},  // a bit without a text adds nothing
        {3, u"Installation completed with warning:\n- One or more errors were ignored due to -force, "
            u"-continueOnError, or user input"},
        {152, u"Another Halvern software installer is running"},
        {105, u"Could not create shortcut"},  // a row of the shared table this installer never returns
        {916, u"-abortOnWarning: Full functionality will be available after Windows is restarted"},
        {999, u"Installation failed"},
        {64, u"Installation failed"},
    }));

// The short text is pinned first because the full text is then built from ShortUsageText() itself;
// a fault in the short text thus shows up in the first comparison.
TEST(UsageText, FullTextContainsTheShortText) {
  EXPECT_EQ(ShortUsageText(),
            u" KestoInstaller -installDir=directory\n    [-acceptEULA] [-force] [-noRollback]\n"
            u"    [-extract=n|y|flat] [-target=x86|x64|*]\n");
  // The product version is part of this literal and has to change together with the one in the
  // usage text.
  EXPECT_EQ(FullUsageText(),
            u"This program will install Halvern Kesto 9.67-69\non the computer on which it is run.\n\n"
            u"If run without command line options, installation will be\n"
            u"performed in interactive mode. If run with command line options,\n"
            u"installation will be performed in unattended mode.\n\n"
            u"Usage (unattended mode only):\n\n" +
                ShortUsageText() + u"\nFor help with exit codes, run:\n  KestoInstaller -help-codes\n");
}

}  // namespace
}  // namespace kesto
