/*
 * Feeds whole command lines to ParseOptions and checks what comes out: the InstallerState it
 * fills, the text of a usage error, or the code of a silent exit. A table of rows goes through one
 * parameterised test, which ends by asking CmdLine what was left unconsumed. Separate tests cover
 * the list of continuable codes and settings already in the state before parsing. The state comes
 * from a shared fixture, so a test has to initialise the product first if it wants the product's
 * rules to apply.
 */
#include "driver/installer_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/installer_state_fixture.h"
#include "common/text_printers.h"
#include "installer/product.h"
#include "installer/run_exit.h"

namespace kesto {
namespace {

// Relative paths are taken from C:\work; paths starting with "fail" cannot be made absolute.
std::optional<ncstring> FakeAbsolute(std::u16string_view path) {
  if (path.empty() || path.starts_with(u"fail")) return std::nullopt;
  if (path.size() >= 2 && path[1] == u':') return ncstring(path);
  return ncstring(u"C:\\work\\") + path;
}

// One command line and its expected outcome. A row sets error or silentExit, or neither when
// parsing succeeds; once either is set the test returns early, so check and unconsumed would be
// ignored in that row.
struct OptionsCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of ASCII
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::u16string_view line;                  // after the program's path
  std::u16string_view error;                 // the usage error, or empty
  // -?, /h and -HELP end with 200, -help-codes and -help-code with 201.
  std::uint32_t silentExit = 0;              // SilentExit code, or 0
  // May stay empty, since the test looks before calling it. Numbers are checked after conversion:
  // -abortOnWarning=1,2 gives 1 | 2 = 3, and x300y4 gives 255, because 300 is cut to 255 and the 4
  // adds no new bit. Likewise -target=x86 is 1, x64 is 2 and * is 3, both bits.
  std::function<void(const InstallerState&)> check = {};  // the state after a successful parse
  std::u16string_view unconsumed = {};       // CheckAllConsumed afterwards, or empty
};

const std::u16string_view kMissingDir = u"Missing \"-installDir\" parameter.";

// Several rows hold two mistakes to pin which check comes first. The conflict of -interactive with
// -reportUpdateSuccess beats help, help beats the conflict of -force with -abortOnWarning and a
// bad -extract value, that conflict beats a missing directory, and a missing directory beats
// unexpected items. Reordering the checks in ParseOptions changes which message the user sees and
// fails these rows.
std::vector<OptionsCase> Cases() {
  return {
      // Interactive mode.
      {"NoArguments", u"", u"", 0,
       [](const InstallerState& s) {
         // The product requires a directory at this point, yet an empty command line is no error:
         // it selects interactive mode and leaves the directory blank.
         EXPECT_TRUE(s.m_interactive);
         EXPECT_TRUE(s.m_installDir.empty());
       }},
      {"NoRelaunchAlone", u"-noRelaunch", u"", 0, [](const InstallerState& s) { EXPECT_TRUE(s.m_interactive); }},
      {"NoRelaunchAloneAnyCase", u"/NORELAUNCH", u"", 0, [](const InstallerState& s) { EXPECT_TRUE(s.m_interactive); }},
      {"NoRelaunchWithValueIsNotInteractive", u"-noRelaunch=1", kMissingDir},
      {"InteractiveOption", u"-interactive -acceptEULA", u"", 0,
       [](const InstallerState& s) {
         EXPECT_TRUE(s.m_interactive);
         EXPECT_TRUE(s.m_acceptEula);
       }},
      {"InteractiveWithReportUpdateSuccess", u"-interactive -reportUpdateSuccess",
       u"The parameters \"-interactive\" and \"-reportUpdateSucces\" cannot be used together."},
      {"ThatConflictWinsOverHelp", u"-? -interactive -reportUpdateSuccess",
       u"The parameters \"-interactive\" and \"-reportUpdateSucces\" cannot be used together."},
      // Help.
      {"HelpWinsOverLaterChecks", u"-force -abortOnWarning -? -extract=z", u"", 200},
      {"HelpH", u"/h", u"", 200},
      {"HelpWord", u"-HELP -installDir=C:\\K", u"", 200},
      {"HelpCodes", u"-help-codes", u"", 201},
      {"HelpCode", u"-help-code -force -abortOnWarning", u"", 201},
      // Installation directory.
      {"UnattendedBasics", u"-installDir=C:\\K -acceptEULA", u"", 0,
       [](const InstallerState& s) {
         EXPECT_FALSE(s.m_interactive);
         EXPECT_TRUE(s.m_acceptEula);
         EXPECT_EQ(s.m_installDir, u"C:\\K");
         EXPECT_EQ(s.m_extract, ExtractMode::kNone);
       }},
      {"DriveRootKeepsItsBackslash", u"-installDir=C:\\", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_installDir, u"C:\\"); }},
      {"TrimmedAndOneBackslashDropped", u"-installDir=\" D:\\Kesto\\ \"", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_installDir, u"D:\\Kesto"); }},
      {"RelativeMadeAbsolute", u"-installDir=Kesto", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_installDir, u"C:\\work\\Kesto"); }},
      {"KeptWhenItCannotBeMadeAbsolute", u"-installDir=\"\tfail\\dir\\\\\"", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_installDir, u"fail\\dir"); }},
      {"AutoRunTakesTheValueUnchanged", u"-autoRunInstaller -installDir=\" rel\\ \"", u"", 0,
       [](const InstallerState& s) {
         EXPECT_TRUE(s.m_autoRunInstaller);
         // With -autoRunInstaller the outer spaces, the backslash and the relative form all
         // survive. Without it the same value would be trimmed, lose its backslash and become
         // C:\work\rel.
         EXPECT_EQ(s.m_installDir, u" rel\\ ");
       }},
      {"EmptyDirectoryIsMissing", u"-installDir= -acceptEULA", kMissingDir},
      {"MissingDirectoryBeforeUnexpectedItems", u"-acceptEULA -bogus stray", kMissingDir},
      {"UnexpectedItemsAreLeftForTheFinalCheck", u"-installDir=C:\\K -acceptEULA -bogus -force=1 stray", u"", 0,
       [](const InstallerState& s) { EXPECT_FALSE(s.m_force); },
       u"Unexpected option: stray.\nUnexpected parameter: -bogus.\nUnexpected parameter: -force=1."},
      // Extraction.
      {"ExtractFlagMeansYes", u"-extract -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_extract, ExtractMode::kWithDirectories); }},
      {"ExtractEmptyValueMeansYes", u"-extract= -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_extract, ExtractMode::kWithDirectories); }},
      {"ExtractYes", u"-extract=YES -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_extract, ExtractMode::kWithDirectories); }},
      {"ExtractFlat", u"-extract=FLAT -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_extract, ExtractMode::kFlat); }},
      {"ExtractNo", u"-extract=No -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_extract, ExtractMode::kNone); }},
      {"ExtractInvalid", u"-extract=z -installDir=C:\\K", u"Invalid \"-extract\" parameter value: \"z\""},
      {"ExtractNeedsADirectory", u"-extract=n", u"The \"-extract\" parameter requires \"-installDir\"."},
      // No Windows path holds a double quote; the uninstall command would break on one.
      {"InstallDirWithAQuote", uR"("-installDir=C:\K\"x" -acceptEULA)",
       uR"(Invalid "-installDir" parameter value: a path cannot contain '"': C:\K"x)"},
      {"TargetX64", u"-target=x64 -extract=y -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_target, 2); }},
      {"TargetAnyCase", u"-target=X86 -extract=flat -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_target, 1); }},
      {"TargetBoth", u"-target=* -extract -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_target, 3); }},
      {"TargetInvalid", u"-target=arm64 -extract -installDir=C:\\K", u"Invalid \"-target\" parameter value: \"arm64\""},
      {"TargetNeedsExtract", u"-target=x64 -installDir=C:\\K", u"The \"-target\" parameter requires \"-extract=flat\"."},
      {"TargetNeedsExtractNotNo", u"-target=x64 -extract=n -installDir=C:\\K",
       u"The \"-target\" parameter requires \"-extract=flat\"."},
      // Error policy options.
      {"ContinueOnErrorUnsupportedListedOnce", u"-continueOnError=105,abc,105x,abc -installDir=C:\\K",
       u"The following error codes in \"-continueOnError\" are not supported: abc,105x."},
      {"ContinueOnErrorCodeNotContinuable", u"-continueOnError=\"117, 99999999999\" -installDir=C:\\K",
       u"The following error codes in \"-continueOnError\" are not supported: 117,99999999999."},
      {"ContinueOnErrorCodes", u"-continueOnError=\" 105 ,124,,\t112\" -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) {
         // Items are trimmed of spaces and tabs, and the empty item between the two commas is
         // skipped, so three codes remain.
         EXPECT_EQ(s.m_continueOnErrorCodes, (std::set<std::uint32_t>{105, 112, 124}));
         EXPECT_EQ(s.m_continueOnErrorText, u" 105 ,124,,\t112");
       }},
      {"ContinueOnErrorDefaultAloneDoesNotConflictWithForce", u"-continueOnError=Default -force -installDir=C:\\K", u"",
       0,
       [](const InstallerState& s) {
         EXPECT_TRUE(s.m_force);
         // "Default" adds nothing because InitializeProduct leaves the set empty. With no code in
         // it there is nothing to clash with -force, while -continueOnError=105 does clash in a
         // later row.
         EXPECT_TRUE(s.m_continueOnErrorCodes.empty());
         EXPECT_EQ(s.m_continueOnErrorText, u"Default");
       }},
      {"AbortOnWarningZeroHasNoEffect", u"-abortOnWarning=0 -continueOnError=105 -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_abortOnWarnings, 0); }},
      {"AbortOnWarningBitsAreCombined", u"-abortOnWarning=1,2 -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_abortOnWarnings, 3); }},
      {"AbortOnWarningNumbersAreCutTo255", u"-abortOnWarning=x300y4 -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_abortOnWarnings, 255); }},
      {"AbortOnWarningFlagMeansAll", u"/ABORTONWARNING -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_abortOnWarnings, 0xFF); }},
      {"AbortOnWarningsPlural", u"-abortOnWarnings=16 -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_abortOnWarnings, 16); }},
      {"AbortOnWarningFirstNameDecides", u"-abortOnWarnings=2 -abortOnWarning=1 -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_abortOnWarnings, 1); }, u"Unexpected parameter: -abortOnWarnings=2."},
      {"ForceAndAbortOnWarning", u"-force -abortOnWarning -continueOnError=105 -installDir=C:\\K",
       u"Options \"-force\" and \"-abortOnWarning\" cannot be used together."},
      {"ForceAndContinueOnError", u"-force -continueOnError=105 -installDir=C:\\K",
       u"Options \"-force\" and \"-continueOnError\" cannot be used together."},
      {"AbortOnWarningAndContinueOnError", u"-abortOnWarning=4 -continueOnError=124 -installDir=C:\\K",
       u"Options \"-abortOnWarning\" and \"-continueOnError\" cannot be used together."},
      {"ConflictsComeBeforeTheMissingDirectory", u"-force -abortOnWarning", u"Options \"-force\" and \"-abortOnWarning\" cannot be used together."},
      // Launcher options.
      {"ParentPidHexadecimal", u"-parentPid=1a4 -readyToStartEvent=2Cz -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) {
         // Digits are read as hexadecimal without a 0x prefix: 1a4 is 1 * 256 + 10 * 16 + 4 = 420.
         EXPECT_EQ(s.m_parentPid, 0x1A4u);
         // Reading stops at the first character that is no hex digit, so 2Cz gives 0x2C, or 44.
         EXPECT_EQ(s.m_readyToStartEvent, 0x2Cu);
       }},
      {"ParentPidWithoutDigitsIsZero", u"-parentPid=zz -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_parentPid, 0u); }},
      {"ParentPidCut", u"-parentPid=123456789AB -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_parentPid, 0xFFFFFFFFu); }},
      {"ReadyToStartEventNeedsParentPid", u"-parentPid=0 -readyToStartEvent=1A4 -installDir=C:\\K",
       u"The \"-parentPid\" parameter must be passed if \"-readyToStartEvent\" is used."},
      {"StoredOptionsAreAccepted",
       u"-exitZero -usingHvUpdateLauncher -usingLogUtility -disableAutoUpdateOnFailure -moveInstaller "
       u"-noBackupInstaller -noRollback -reportUpdateSuccess -logDirPath=logs -installDir=C:\\K",
       u"", 0,
       [](const InstallerState& s) {
         EXPECT_TRUE(s.m_exitZero);
         EXPECT_TRUE(s.m_usingHvUpdateLauncher);
         EXPECT_TRUE(s.m_usingLogUtility);
         EXPECT_TRUE(s.m_disableAutoUpdateOnFailure);
         EXPECT_TRUE(s.m_moveInstaller);
         EXPECT_TRUE(s.m_noBackupInstaller);
         EXPECT_TRUE(s.m_noRollback);
         EXPECT_TRUE(s.m_reportUpdateSuccess);
         EXPECT_EQ(s.m_logDirPath, u"C:\\work\\logs");
       }},
      {"LogDirKeptWhenItCannotBeMadeAbsolute", u"-logDirPath=failing -installDir=C:\\K", u"", 0,
       [](const InstallerState& s) { EXPECT_EQ(s.m_logDirPath, u"failing"); }},
  };
}

// Inside kesto, plain testing means kesto::testing, so GoogleTest's own names need the leading
// colons.
class ParseOptionsTable : public testing::InstallerStateTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(ParseOptionsTable, StateOrError) {
  const OptionsCase& c = GetParam();
  // Must precede parsing: it makes -installDir required, which the missing-directory rows depend
  // on.
  State().InitializeProduct(ProductVersionText());
  CmdLine cmdLine(ncstring(u"KestoInstaller.exe ") + c.line);
  cmdLine.HasFlag(u"noRelaunch");  // the run reads it before the options
  ncstring error;
  std::uint32_t silentExit = 0;
  try {
    ParseOptions(State(), cmdLine, FakeAbsolute);
  } catch (const CmdLine::Err& e) {
    error = e.Description();
  } catch (const SilentExit& e) {
    silentExit = e.exitCode;
  }
  // Compared before the early return, so a row that expects success also fails, with the message
  // shown, when parsing throws.
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(silentExit, c.silentExit);
  // A parse that threw may have stopped anywhere, so neither the state nor the unconsumed items
  // have a defined value to compare.
  if (!c.error.empty() || c.silentExit != 0) return;
  if (c.check) c.check(State());
  ncstring unconsumed;
  try {
    // Needs the same CmdLine that was parsed, because that object records which items have been
    // used. For "-bogus -force=1 stray" the report puts the stray option first, then the two
    // parameters in command-line order; -force=1 is left over because -force is a flag without a
    // value.
    cmdLine.CheckAllConsumed();
  } catch (const CmdLine::Err& e) {
    unconsumed = e.Description();
  }
  EXPECT_EQ(unconsumed, c.unconsumed);
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseOptionsTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// Scanning 0 to 999 catches extra codes as well as absent ones, so a change to the accepted set
// must be matched here. 117 is not in the list, which agrees with its rejection in the table.
TEST(ContinuableErrorCodes, AreTheListedOnes) {
  std::vector<std::uint32_t> accepted;
  for (std::uint32_t code = 0; code < 1000; ++code) {
    if (IsContinuableErrorCode(code)) accepted.push_back(code);
  }
  EXPECT_EQ(accepted, (std::vector<std::uint32_t>{105, 112, 115, 119, 122, 123, 124}));
}

using ParseOptionsState = testing::InstallerStateTest;

TEST_F(ParseOptionsState, DefaultCodesKeptOnlyWithDefault) {
  // The product sets no default codes; a set left by an earlier step shows what "default" keeps.
  State().InitializeProduct(ProductVersionText());
  // Set after InitializeProduct, which clears this set.
  State().m_continueOnErrorCodes = {119};
  CmdLine keep(u"p -continueOnError=default,105 -installDir=C:\\K");
  ParseOptions(State(), keep, FakeAbsolute);
  EXPECT_EQ(State().m_continueOnErrorCodes, (std::set<std::uint32_t>{105, 119}));

  // Restores the starting set, since the first parse left 105 and 119 in it.
  State().m_continueOnErrorCodes = {119};
  CmdLine replace(u"p -continueOnError=105 -installDir=C:\\K");
  ParseOptions(State(), replace, FakeAbsolute);
  EXPECT_EQ(State().m_continueOnErrorCodes, (std::set<std::uint32_t>{105}));
}

TEST_F(ParseOptionsState, DirectoryIsOptionalWhenTheProductDoesNotRequireIt) {
  CmdLine cmdLine(u"p -acceptEULA");  // no product initialisation: m_installDirRequired is false
  // -acceptEULA alone makes the run unattended and would fail with the missing-directory error on
  // an initialised product.
  EXPECT_NO_THROW(ParseOptions(State(), cmdLine, FakeAbsolute));
  EXPECT_TRUE(State().m_acceptEula);
}

}  // namespace
}  // namespace kesto
