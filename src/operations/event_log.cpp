/*
 * Composes the wording of the start and end entries and picks the exit code an end entry names;
 * nothing here reports anything.
 */
#include "operations/event_log.h"

#include "installer/exit_codes.h"
#include "support/number_text.h"

namespace kesto {

// For example, 64 stays 64 while 63, 0 and negative codes become the unspecified error, never 0,
// since EndEntryText words 0 as a completed installation.
std::int32_t EventLogExitCode(std::int32_t code) noexcept {
  return code > 63 ? code : static_cast<std::int32_t>(exit_code::kUnspecifiedError);
}

ncstring StartEntryText(std::u16string_view product, std::u16string_view logDirectory) {
  ncstring text(product);
  text += u" installation started.";
  if (!logDirectory.empty()) {
    text += u"\n\nLog file directory:\n";
    text += logDirectory;
  }
  return text;
}

ncstring EndEntryText(std::u16string_view product, std::int32_t exitCode, std::u16string_view errorText,
                      std::u16string_view logDirectory) {
  ncstring text(product);
  text += u" installation ";
  if (exitCode == 0) {
    text += u"completed.";
  } else {
    text += u"failed, exit code: ";
    text += DecimalText(exitCode);
    text += u".";
  }
  if (!errorText.empty()) {
    text += u"\nError:\n";
    text += errorText;
  }
  if (!logDirectory.empty()) {
    text += u"\n\nFor more details, see log file in directory:\n";
    text += logDirectory;
  }
  return text;
}

}  // namespace kesto
