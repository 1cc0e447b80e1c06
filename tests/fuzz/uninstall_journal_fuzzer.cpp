// libFuzzer target: the uninstall journal, written by the installer and read back by the product's
// uninstaller. The writing side is the portable operations/uninstall_journal (JournalEntry,
// AppendToJournal, ParamFileContent, ParamFileJournal); the uninstaller's reader of the text is
// product/uninst_journal_text.h (its registry and file access are Windows code and not built
// here). Beside both, the fuzzer's own reader of the same format, written here from the format's
// description: blanks between entries, each entry a double-quoted "-name=value", the parameter
// file a UTF-16LE byte-order mark and the journal in UTF-16LE.
// The input is a list of entries (a parameter and a value without double quotes, as paths are),
// then a parameter file's name, then any text.
// Oracles: the journal built by AppendToJournal reads back as exactly those entries in order; so
// does the parameter file's content, followed by the "-delFile=" entry of the file itself; the
// "-paramFile=" journal reads back as that one entry; JournalFitsRegistryValue is "at most 1023".
// The uninstaller's reader gives, for each of these texts and for the arbitrary text, what the
// fuzzer's reader's entries name (the folders, files, processes and keys to remove), and calls a
// text malformed exactly when the fuzzer's reader does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "installer/installer_state.h"
#include "fuzz/fuzz_input.h"
#include "operations/uninstall_journal.h"
#include "product/uninst_journal_text.h"

namespace {

using namespace kesto;
using fuzz::Finding;

struct Entry {
  std::u16string name;  // without the leading '-'
  std::u16string value;
  bool operator==(const Entry&) const = default;
};

// The fuzzer's reader: nothing when the text is not a sequence of entries.
std::optional<std::vector<Entry>> ReadJournal(std::u16string_view text) {
  std::vector<Entry> entries;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) ++i;
    if (i == text.size()) return entries;
    if (text[i] != u'"') return std::nullopt;
    const std::size_t close = text.find(u'"', i + 1);
    if (close == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view entry = text.substr(i + 1, close - i - 1);
    const std::size_t equals = entry.find(u'=');
    if (entry.empty() || entry[0] != u'-' || equals == std::u16string_view::npos) return std::nullopt;
    entries.push_back(Entry{std::u16string(entry.substr(1, equals - 1)), std::u16string(entry.substr(equals + 1))});
    i = close + 1;
  }
}

std::optional<std::u16string> ReadParamFile(const datavect<std::uint8_t>& bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[0] != 0xFF || bytes[1] != 0xFE) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 2; i < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

constexpr std::u16string_view kParameters[] = {journal::kWorkDir, journal::kKillProc, journal::kDelDir,
                                                journal::kDelFile, journal::kDelRegKey, journal::kParamFile};

// "-name=" (and for -delRegKey the key's root) as the reader splits it.
Entry Expected(std::u16string_view parameter, std::u16string_view value) {
  const std::size_t equals = parameter.find(u'=');
  return Entry{std::u16string(parameter.substr(1, equals - 1)),
               std::u16string(parameter.substr(equals + 1)) + std::u16string(value)};
}

std::u16string Value(fuzz::FuzzInput& in) {
  std::u16string value = in.Text(24);
  for (char16_t& c : value) {
    if (c == u'"') c = u'\'';  // paths cannot hold a double quote
  }
  return value;
}

using UninstallerJournal = product::BasicJournal<char16_t>;

// What entries name for the uninstaller: empty values name nothing, keys only below
// HKEY_LOCAL_MACHINE, unknown parameters nothing.
UninstallerJournal Named(const std::vector<Entry>& entries) {
  static const std::u16string kRoot = u"HKEY_LOCAL_MACHINE\\";
  UninstallerJournal j;
  for (const Entry& e : entries) {
    if (e.value.empty()) continue;
    if (e.name == u"workDir") j.workDir = e.value;
    if (e.name == u"killProc") j.killProcesses.push_back(e.value);
    if (e.name == u"delFile") j.files.push_back(e.value);
    if (e.name == u"delDir") j.directories.push_back(e.value);
    if (e.name == u"delRegKey" && e.value.size() > kRoot.size() && e.value.compare(0, kRoot.size(), kRoot) == 0) {
      j.registryKeys.push_back(e.value.substr(kRoot.size()));
    }
    if (e.name == u"paramFile") j.paramFile = e.value;
  }
  return j;
}

bool Same(const UninstallerJournal& a, const UninstallerJournal& b) {
  return a.workDir == b.workDir && a.killProcesses == b.killProcesses && a.files == b.files &&
         a.directories == b.directories && a.registryKeys == b.registryKeys && a.paramFile == b.paramFile &&
         a.malformed == b.malformed;
}

void CheckUninstallerReading(std::u16string_view text, const char* what) {
  const std::optional<std::vector<Entry>> entries = ReadJournal(text);
  const UninstallerJournal read = product::ParseJournalText(text);
  if (!entries) {
    if (!read.malformed) Finding((std::string("the uninstaller accepts a malformed ") + what).c_str());
  } else if (!Same(read, Named(*entries))) {
    Finding((std::string("the uninstaller reads another journal from the ") + what).c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  InstallerState& state = InstallerState::Get();
  state.ResetForTesting();

  std::vector<Entry> expected;
  const std::size_t count = in.Below(40);
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string_view parameter = kParameters[in.Below(std::size(kParameters))];
    const std::u16string value = Value(in);
    AppendToJournal(parameter, value);
    expected.push_back(Expected(parameter, value));
  }
  const ncstring journalText = state.m_uninstallParams;
  const std::u16string_view text = journalText.view();

  if (ReadJournal(text) != expected) Finding("the journal does not read back as its entries");
  if (JournalFitsRegistryValue(text) != (text.size() <= 1023)) Finding("JournalFitsRegistryValue is not at most 1023");

  const std::u16string paramFile = Value(in);
  const std::optional<std::u16string> fileText = ReadParamFile(ParamFileContent(text, paramFile));
  if (!fileText) Finding("the parameter file has no byte-order mark or an odd size");
  std::vector<Entry> withFile = expected;
  withFile.push_back(Expected(journal::kDelFile, paramFile));
  if (ReadJournal(*fileText) != withFile) Finding("the parameter file does not read back as the journal and itself");

  const std::vector<Entry> replaced{Expected(journal::kParamFile, paramFile)};
  if (ReadJournal(ParamFileJournal(paramFile).view()) != replaced) Finding("the -paramFile= journal does not read back");

  CheckUninstallerReading(text, "journal");
  CheckUninstallerReading(*fileText, "parameter file");
  CheckUninstallerReading(ParamFileJournal(paramFile).view(), "-paramFile= journal");
  const std::u16string anyText = in.RestAsText();
  CheckUninstallerReading(anyText, "arbitrary text");
  state.ResetForTesting();
  return 0;
}
