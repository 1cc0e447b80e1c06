#pragma once

// The uninstall journal's text as the uninstaller reads it: the entries ' "-name=value"' one after
// the other, with blanks between them. Portable (no Windows headers), for any 16-bit character type
// (wchar_t in the uninstaller, char16_t where it is fuzzed).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::product {

template <typename Char>
struct BasicJournal {
  using String = std::basic_string<Char>;
  String workDir;  // the installation directory
  std::vector<String> killProcesses;
  std::vector<String> files;
  std::vector<String> directories;
  std::vector<String> registryKeys;  // below HKEY_LOCAL_MACHINE
  String paramFile;
  bool malformed = false;
};

namespace journal_text {

template <typename Char>
bool Is(std::basic_string_view<Char> text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != static_cast<Char>(ascii[i])) return false;
  }
  return true;
}

template <typename Char>
bool StartsWith(std::basic_string_view<Char> text, std::string_view ascii) {
  return text.size() >= ascii.size() && Is(text.substr(0, ascii.size()), ascii);
}

inline constexpr std::string_view kMachineRoot = "HKEY_LOCAL_MACHINE\\";

}  // namespace journal_text

// Reads entries up to the first that is not ' "-name=value"' (then `malformed` is set and what was
// read before stays). Entries with an empty value and parameters of later versions name nothing.
template <typename Char>
BasicJournal<Char> ParseJournalText(std::basic_string_view<Char> text) {
  using View = std::basic_string_view<Char>;
  BasicJournal<Char> journal;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == Char(' ') || text[i] == Char('\t') || text[i] == Char('\r') ||
                               text[i] == Char('\n'))) {
      ++i;
    }
    if (i >= text.size()) break;
    const std::size_t close = text.find(Char('"'), i + 1);
    if (text[i] != Char('"') || close == View::npos) {
      journal.malformed = true;
      break;
    }
    const View entry = text.substr(i + 1, close - i - 1);
    i = close + 1;
    const std::size_t equals = entry.find(Char('='));
    if (entry.empty() || entry[0] != Char('-') || equals == View::npos) {
      journal.malformed = true;
      break;
    }
    const View name = entry.substr(1, equals - 1);
    const View value = entry.substr(equals + 1);
    if (value.empty()) continue;
    if (journal_text::Is(name, "workDir")) {
      journal.workDir.assign(value);
    } else if (journal_text::Is(name, "killProc")) {
      journal.killProcesses.emplace_back(value);
    } else if (journal_text::Is(name, "delFile")) {
      journal.files.emplace_back(value);
    } else if (journal_text::Is(name, "delDir")) {
      journal.directories.emplace_back(value);
    } else if (journal_text::Is(name, "delRegKey")) {
      const std::size_t root = journal_text::kMachineRoot.size();
      if (value.size() > root && journal_text::StartsWith(value, journal_text::kMachineRoot)) {
        journal.registryKeys.emplace_back(value.substr(root));
      }
    } else if (journal_text::Is(name, "paramFile")) {
      journal.paramFile.assign(value);
    }
  }
  return journal;
}

}  // namespace kesto::product
