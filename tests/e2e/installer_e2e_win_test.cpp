// The real KestoInstaller.exe started as a child: its whole output and its exact exit code, and
// in interactive runs the message boxes it shows, answered from the test.
// Runs that take the installer lock are in installation_e2e_serial_win_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/exit_codes.h"
#include "e2e/installer_run.h"

namespace kesto::e2e {
namespace {

// Two tables of cases feed one parameterized test, which hands each case to CheckInstallerRun.
// That function starts the installer, or a copy that Wine runs as Windows XP when the case asks
// for it, and puts the banner and version line in front of the case's text before comparing. The
// tables therefore hold only what follows those two lines, with "\n" line ends. A case with a list
// of boxes also has a callback that answers them in order while the child runs.
std::vector<E2eCase> UnattendedCases() {
  // Fields left out at the end of a case mean the normal Windows version and no boxes, so nothing
  // would answer a dialog and the run would end at the 30-second limit. The texts must match
  // exactly: of "105,abc,105x,abc" the message names "abc,105x", leaving out the supported 105 and
  // giving the repeated abc once.
  return {
      {"Help", L"-?", Ascii(FullUsageText()), 200},
      {"HelpWord", L"/HELP -force", Ascii(FullUsageText()), 200},
      {"HelpCodes", L"-help-codes", Ascii(ExitCodeHelpText()), 201},
      {"UnexpectedItems", L"-installDir=C:\\K -acceptEULA stray -bogus -force -force=1",
       UsageError("Unexpected option: stray.\nUnexpected parameter: -bogus.\nUnexpected parameter: -force.\n"
                  "Unexpected parameter: -force=1."),
       210},
      {"ParameterAfterDoubleDash", L"-installDir=C:\\K -- -acceptEULA", UsageError("Unexpected option: -acceptEULA."),
       210},
      {"MissingDirectory", L"-acceptEULA", UsageError("Missing \"-installDir\" parameter."), 210},
      {"UnsupportedContinueOnError", L"-continueOnError=105,abc,105x,abc -installDir=C:\\K",
       UsageError("The following error codes in \"-continueOnError\" are not supported: abc,105x."), 210},
      {"ReadyToStartEventWithoutParent", L"-parentPid=0 -readyToStartEvent=1A4 -installDir=C:\\K",
       UsageError("The \"-parentPid\" parameter must be passed if \"-readyToStartEvent\" is used."), 210},
      {"ExtractWithoutDirectory", L"-extract", UsageError("The \"-extract\" parameter requires \"-installDir\"."), 210},
      {"ExtractInvalid", L"-extract=z -installDir=C:\\K", UsageError("Invalid \"-extract\" parameter value: \"z\""),
       210},
      {"TargetWithoutExtract", L"-target=x64 -installDir=C:\\K",
       UsageError("The \"-target\" parameter requires \"-extract=flat\"."), 210},
      {"TargetInvalid", L"-target=arm -extract=flat -installDir=C:\\K",
       UsageError("Invalid \"-target\" parameter value: \"arm\""), 210},
      {"ForceAndAbortOnWarning", L"-force -abortOnWarning -installDir=C:\\K",
       UsageError("Options \"-force\" and \"-abortOnWarning\" cannot be used together."), 210},
      {"ForceAndContinueOnError", L"-force -continueOnError=105 -installDir=C:\\K",
       UsageError("Options \"-force\" and \"-continueOnError\" cannot be used together."), 210},
      {"AbortOnWarningAndContinueOnError", L"-abortOnWarning=1 -continueOnError=124 -installDir=C:\\K",
       UsageError("Options \"-abortOnWarning\" and \"-continueOnError\" cannot be used together."), 210},
      {"LicenseNotAccepted", L"-installDir=C:\\K", kEulaMessage, 140},
      {"LicenseNotAcceptedForExtraction", L"-extract=flat -target=* -installDir=C:\\K", kEulaMessage, 140},
      // Extraction goes as far as the target (a file here: nothing is written); the extraction
      // itself is shown by the extraction runs.
      {"ExtractionIntoAFile", L"-extract -installDir=C:\\windows\\win.ini -acceptEULA", kExtractIntoFile, 101},
      // On a Windows the installer does not support.
      {"OldWindowsRefused", L"-installDir=C:\\K -acceptEULA", "ERROR: " + kVista + "\n" + kNote + "Aborting...\n\n",
       130, true},
      {"OldWindowsRefusedWithoutNote", L"-installDir=C:\\K -acceptEULA -abortOnWarning",
       "ERROR: " + kVista + "\nAborting...\n\n", 130, true},
      {"ExtractionDoesNotCheckWindows", L"-extract -installDir=C:\\windows\\win.ini -acceptEULA", kExtractIntoFile,
       101, true},
  };
}

// The order of the boxes in a case matters, as each is checked and answered by its position. After
// any mismatch AnswerBoxes terminates the child with 0xDEAD, so a wrong box usually brings exit
// code and output failures too; the box problem is the one to read first.
std::vector<E2eCase> InteractiveCases() {
  // False stands for an unticked license box, and CheckMainDialog then also expects the main
  // button to be disabled.
  const ExpectedBox dialog = MainDialogCancelled(false);
  const ExpectedBox question = {
      "Unsupported Windows version detected.\nThis Halvern software version requires Windows Vista, Windows Server "
      "2008, or newer.\nInstall anyway?",
      true, {kYes, kNo}, kNo, kNo};
  // Only the pressed button differs; No must still be the default. With Yes the finding is printed
  // as a warning instead of an error and the main dialog follows, so that case lists two boxes.
  ExpectedBox answeredYes = question;
  answeredYes.press = kYes;
  return {
      // Cancel in the dialog: the hint and exit code 220, nothing else.
      {"NoArguments", L"", kDialogHint, 220, false, {dialog}},
      {"NoRelaunchAlone", L"-noRelaunch", kDialogHint, 220, false, {dialog}},
      // The dialog proposes the default directory, whatever -installDir= said.
      {"DirectoryWithoutLicenseOpensTheDialog", L"-interactive -installDir=D:\\Elsewhere", kDialogHint, 220, false,
       {dialog}},
      {"LicenseWithoutDirectoryOpensTheDialogTicked", L"-interactive -acceptEULA", kDialogHint, 220, false,
       {MainDialogCancelled(true)}},
      {"UsageErrorInABox", L"-interactive -bogus", UsageError("Unexpected parameter: -bogus."), 210, false,
       {ErrorBox("Usage error: Unexpected parameter: -bogus.")}},
      {"InteractiveAndReportUpdateSuccess", L"-interactive -reportUpdateSuccess",
       UsageError("The parameters \"-interactive\" and \"-reportUpdateSucces\" cannot be used together."), 210, false,
       {ErrorBox("Usage error: The parameters \"-interactive\" and \"-reportUpdateSucces\" cannot be used together.")}},
      {"OldWindowsAnsweredNo", L"", "ERROR: " + kVista + "\nAborting...\n\n", 130, true, {question}},
      {"OldWindowsAnsweredYes", L"",
       "Warning: " + kVista + "\n" + kDialogHint, 220, true, {answeredYes, dialog}},
  };
}

// The fixture holds no state: the Windows XP copy lives only inside one CheckInstallerRun call.
// Its file name comes from the test's process id, so two such cases must not overlap in one
// process.
class InstallerRun : public ::testing::TestWithParam<E2eCase> {};

// A failed ASSERT in CheckInstallerRun returns only from that function, so a statement added after
// the call would still run.
TEST_P(InstallerRun, OutputExitCodeAndBoxes) { CheckInstallerRun(GetParam()); }

// The case name becomes the end of the test name, so it must be unique within its table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Unattended, InstallerRun, ::testing::ValuesIn(UnattendedCases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Interactive, InstallerRun, ::testing::ValuesIn(InteractiveCases()),
                         [](const ::testing::TestParamInfo<E2eCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kesto::e2e
