/*
 * Formats journal entries, gathers them in one string on InstallerState, and prepares the two ways
 * of storing it: directly when it is short enough, or as a parameter file plus one entry naming
 * that file.
 */
#include "operations/uninstall_journal.h"

#include "installer/installer_state.h"

namespace kesto {

ncstring JournalEntry(std::u16string_view parameter, std::u16string_view value) {
  ncstring entry;
  // The 3 is the leading blank and the two quotes.
  entry.reserve(parameter.size() + value.size() + 3);
  entry += u" \"";
  entry += parameter;
  entry += value;
  entry += u'"';
  return entry;
}

void AppendToJournal(std::u16string_view parameter, std::u16string_view value) {
  InstallerState::Get().m_uninstallParams += JournalEntry(parameter, value);
}

bool JournalFitsRegistryValue(std::u16string_view journal) noexcept { return journal.size() <= kJournalRegistryLimit; }

datavect<std::uint8_t> ParamFileContent(std::u16string_view journal, std::u16string_view paramFilePath) {
  // The file lists itself for deletion; the journal on InstallerState is not changed here.
  const ncstring text = ncstring(journal) + JournalEntry(journal::kDelFile, paramFilePath).view();
  datavect<std::uint8_t> bytes(2 + text.size() * 2);
  bytes[0] = 0xFF;
  bytes[1] = 0xFE;
  std::size_t at = 2;
  for (char16_t unit : text) {
    // Low byte first, as the mark FF FE announces: u'A' (0x0041) becomes 41 00.
    bytes[at++] = static_cast<std::uint8_t>(unit & 0xFF);
    bytes[at++] = static_cast<std::uint8_t>(unit >> 8);
  }
  return bytes;
}

ncstring ParamFileJournal(std::u16string_view paramFilePath) {
  return JournalEntry(journal::kParamFile, paramFilePath);
}

}  // namespace kesto
