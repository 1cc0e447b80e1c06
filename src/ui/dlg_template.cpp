/*
 * Serializes a dialog description into a stream of 16-bit words: the header first, then the items
 * in the order they were added. AppendTo fixes the field order of an item and leaves the class and
 * the text to the derived type.
 */
#include "ui/dlg_template.h"

namespace kesto {
namespace {

// The low word goes first, as a little-endian DWORD lies in memory: 0x00010002 becomes 0x0002,
// 0x0001.
void AppendDword(std::vector<std::uint16_t>& words, std::uint32_t value) {
  words.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
  words.push_back(static_cast<std::uint16_t>(value >> 16));
}

void AppendRect(std::vector<std::uint16_t>& words, const DlgRect& rect) {
  for (const std::int16_t v : {rect.x, rect.y, rect.cx, rect.cy}) words.push_back(static_cast<std::uint16_t>(v));
}

void AppendString(std::vector<std::uint16_t>& words, std::u16string_view text) {
  for (const char16_t c : text) words.push_back(c);
  words.push_back(0);
}

void AlignToDword(std::vector<std::uint16_t>& words) {
  if (words.size() % 2 != 0) words.push_back(0);
}

}  // namespace

void DlgItemTmplBase::AppendTo(std::vector<std::uint16_t>& words) const {
  // The strings of the header or of the previous item can leave an odd word count; 13 words are
  // padded to 14 before the item starts.
  AlignToDword(words);
  AppendDword(words, style);
  AppendDword(words, exStyle);
  AppendRect(words, rect);
  words.push_back(id);
  AppendClass(words);
  AppendText(words);
  words.push_back(0);  // no creation data
}

void DlgItemTmpl::AppendClass(std::vector<std::uint16_t>& words) const {
  // The word 0xFFFF tells the reader that an atom follows instead of the characters of a class
  // name.
  if (m_classAtom != 0) {
    words.push_back(0xFFFF);
    words.push_back(m_classAtom);
  } else {
    AppendString(words, m_className);
  }
}

void DlgItemTmpl::AppendText(std::vector<std::uint16_t>& words) const {
  if (m_textOrdinal != 0) {
    words.push_back(0xFFFF);
    words.push_back(m_textOrdinal);
  } else {
    AppendString(words, m_text);
  }
}

std::vector<std::uint16_t> DlgTmpl::Build() const {
  std::vector<std::uint16_t> words;
  AppendDword(words, style);
  AppendDword(words, exStyle);
  words.push_back(static_cast<std::uint16_t>(m_items.size()));
  AppendRect(words, rect);
  words.push_back(0);  // no menu
  words.push_back(0);  // the dialog class
  AppendString(words, title);
  // The reader expects the font fields exactly when this bit is set; a mismatch would shift
  // everything after them.
  if (style & kSetFontStyle) {
    words.push_back(fontPointSize);
    AppendString(words, fontFace);
  }
  for (const auto& item : m_items) item->AppendTo(words);
  return words;
}

}  // namespace kesto
