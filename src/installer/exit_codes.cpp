/*
 * Keeps the tables of exit codes and turns them into text. A code below 64 is read as a sum of
 * warning bits and a higher one as a single error code, so the two tables are searched
 * differently. SummarizeExitCode describes one result whether or not its row is flagged, while
 * ExitCodeHelpText lists only the rows flagged kExitCodeSupported.
 */
#include "installer/exit_codes.h"

#include "support/number_text.h"

namespace kesto {
namespace {

// Codes are single bits, which lets one exit code carry several warnings. Each bit here must also
// stand in kSummaryBitOrder, or the summary will leave it out.
constexpr ExitCodeRow kWarningRows[] = {
    {32, u"Self-signed TLS certificate for FTPS could not be generated", 0},
    {16, u"Full functionality will be available after Windows is restarted", 0},
    {8, u"A Windows service could not be started or restarted", 0},
    {4, u"Configuration could not be upgraded or imported", 0},
    {1, u"One or more errors were ignored due to -force, -continueOnError, or user input", kExitCodeSupported},
};

// The 9xx codes are 900 plus a warning bit, such as 916 for bit 16. Rows run in descending order,
// which ExitCodeHelpText relies on for grouping by hundreds.
constexpr ExitCodeRow kErrorRows[] = {
    {932, u"-abortOnWarning: Self-signed TLS certificate for FTPS could not be generated", 0},
    {916, u"-abortOnWarning: Full functionality will be available after Windows is restarted", 0},
    {908, u"-abortOnWarning: A Windows service could not be started or restarted", 0},
    {904, u"-abortOnWarning: Configuration could not be upgraded or imported", 0},
    {302, u"Could not fix log.exe in existing installation", 0},
    {301, u"The installer must be started again", 0},
    {300, u"Installation cannot proceed until Windows is restarted", kExitCodeSupported},
    {220, u"Canceled by user", kExitCodeSupported},
    {210, u"Usage error", kExitCodeSupported},
    {201, u"Exit code help text displayed", kExitCodeSupported},
    {200, u"Help text displayed", kExitCodeSupported},
    {154, u"An unspecified error occurred", kExitCodeSupported},
    {153, u"One or more processes of the existing installation are running", 0},
    {152, u"Another Halvern software installer is running", kExitCodeSupported},
    {151, u"Could not initialize Halvern installer lock file", kExitCodeSupported},
    {150, u"Installation terminated by exception", kExitCodeSupported},
    {140, u"The End User License Agreement was not accepted", kExitCodeSupported},
    {131, u"The current process has insufficient privileges", kExitCodeSupported},
    {130, u"Unsupported Windows version", kExitCodeSupported},
    {124, u"The file system driver is not supported with this Windows version", 0},
    {123, u"The file system driver is already installed", 0},
    {122, u"MSI file could not be installed", 0},
    {121, u"Configuration could not be saved or locked for exclusive access", 0},
    {120, u"A new keypair could not be generated", 0},
    {119, u"The file system driver could not be installed", 0},
    {118, u"The %PATH% environment variable could not be updated", 0},
    {117, u"Event source could not be registered", kExitCodeSupported},
    {116, u"Could not rename existing installation directory", 0},
    {115, u"Authentication package could not be set up", 0},
    {114, u"An auto-run item could not be registered", 0},
    {113, u"Uninstaller could not be registered", kExitCodeSupported},
    {112, u"A file association could not be registered", 0},
    {111, u"A server object could not be registered", 0},
    {110, u"A Windows service could not be registered", 0},
    {109, u"A target file could not be created or written", kExitCodeSupported},
    {108, u"Could not secure installation directory", kExitCodeSupported},
    {107, u"Could not uninstall existing installation", kExitCodeSupported},
    {106, u"Could not create registry key", 0},
    {105, u"Could not create shortcut", 0},
    {104, u"A destination file already exists", kExitCodeSupported},
    {103, u"A destination directory already exists and is not empty", kExitCodeSupported},
    {102, u"A destination directory could not be created", kExitCodeSupported},
    {101, u"A destination directory already exists but is not a directory", kExitCodeSupported},
    {0, u"", 0},
};

// The order in which warning bits are listed in a summary.
constexpr std::uint32_t kSummaryBitOrder[] = {1, 4, 8, 16, 32};

// An unknown bit gives an empty text; the summary passes only bits from kSummaryBitOrder, and
// those have rows.
std::u16string_view WarningText(std::uint32_t bit) {
  for (const ExitCodeRow& row : kWarningRows) {
    if (row.code == bit) return row.text;
  }
  return {};
}

}  // namespace

std::span<const ExitCodeRow> WarningCodeRows() { return kWarningRows; }

std::span<const ExitCodeRow> ErrorCodeRows() { return kErrorRows; }

ncstring SummarizeExitCode(std::uint32_t code) {
  if (code == 0) return ncstring(u"Installation completed successfully");
  // The closing row of code 0 cannot match here. A code without a row, such as 500, falls through
  // to the general text.
  if (code >= 64) {
    for (const ExitCodeRow& row : kErrorRows) {
      if (row.code == code) return ncstring(row.text);
    }
    return ncstring(u"Installation failed");
  }
  // Counted first because the heading needs its plural before the lines are written. Code 5 is 1 +
  // 4, so known is 2 and the heading ends in "warnings:", followed by the lines for 1 and 4. Bit 2
  // has no row and is not counted.
  int known = 0;
  for (std::uint32_t bit : kSummaryBitOrder) {
    if (code & bit) ++known;
  }
  ncstring text(u"Installation completed with warning");
  if (known > 1) text += u's';
  text += u':';
  for (std::uint32_t bit : kSummaryBitOrder) {
    if (code & bit) {
      text += u"\n- ";
      text += WarningText(bit);
    }
  }
  return text;
}

ncstring ExitCodeHelpText() {
  ncstring text(u"Summary:\n   0 Installation completed successfully\n");
  // Counted ahead of printing: zero drops the whole warning section, one picks the singular
  // heading. With the present table only code 1 is flagged, so the singular is used.
  int supportedWarnings = 0;
  for (const ExitCodeRow& row : kWarningRows) {
    if (row.flags & kExitCodeSupported) ++supportedWarnings;
  }
  if (supportedWarnings > 0) {
    text += u"1-63 Installation completed with one or more warnings\n"
            u"     Pass -exitZero to return 0 in this case, ignoring any warnings\n"
            u" >63 Installation failed\n\n";
    text += supportedWarnings == 1 ? u"This installer supports the following warning:\n"
                                   : u"Multiple warnings may be returned as a sum of these values:\n";
    for (const ExitCodeRow& row : kWarningRows) {
      if (!(row.flags & kExitCodeSupported)) continue;
      // Pads the code to four columns, in line with "1-63" above and the error codes below, which
      // take one blank and three digits.
      text += row.code < 10 ? u"   " : u"  ";
      text += DecimalText(row.code);
      text += u' ';
      text += row.text;
      text += u'\n';
    }
  }
  text += u"\nErrors:\n";
  bool first = true;
  std::uint32_t previousHundreds = 0;
  for (const ExitCodeRow& row : kErrorRows) {
    if (!(row.flags & kExitCodeSupported)) continue;
    // A blank line parts the hundreds: one after 300, then 220 to 200, then another before 154.
    // The first flag keeps the list from opening with one.
    if (!first && row.code / 100 != previousHundreds) text += u'\n';
    first = false;
    previousHundreds = row.code / 100;
    text += u' ';
    text += DecimalText(row.code);
    text += u' ';
    text += row.text;
    text += u'\n';
  }
  return text;
}

}  // namespace kesto
