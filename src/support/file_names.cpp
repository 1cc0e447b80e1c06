/*
 * Composes and splits names as plain text; the caller supplies the numbers, and nothing here
 * checks whether a name is free.
 */
#include "support/file_names.h"

#include "support/number_text.h"

namespace kesto {

ncstring TempDirName(std::u16string_view prefix, std::uint32_t number) {
  ncstring name(prefix);
  name += HexText(number, 4);
  return name;
}

ncstring MoveCandidateName(std::u16string_view source, std::size_t attempt, std::uint32_t number,
                           std::u16string_view suffix) {
  ncstring candidate(source);
  if (attempt != 0) {
    candidate += u'.';
    candidate += HexText(number, 1);
  }
  candidate += suffix;
  return candidate;
}

std::u16string_view NameStem(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  // "setup.tar.gz" gives "setup.tar", while ".bak" stays whole because its only dot comes first.
  if (dot == std::u16string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

}  // namespace kesto
