/*
 * Parses the whole command line once, in the constructor, into a list of items and then answers
 * lookups from that list. Split finds where each token starts and ends, Unquote turns the raw
 * token into text, and Classify files it as a parameter or an option. Options are found through a
 * multimap from name to item index. Lookups mark items as consumed unless told not to, and
 * CheckAllConsumed reports what is left unmarked, so it has to come after them.
 */
#include "driver/cmd_line.h"

#include "support/ordinal_compare.h"

namespace kesto {
namespace {

bool IsSeparator(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t' || c == u' '; }

// Backslashes directly before position pos, going back no further than limit.
std::uint32_t BackslashesBefore(std::u16string_view text, std::uint32_t pos, std::uint32_t limit) {
  std::uint32_t count = 0;
  // The limit is tested first, so text[pos - 1] is not read when pos is 0.
  while (pos > limit && text[pos - 1] == u'\\') {
    --pos;
    ++count;
  }
  return count;
}

// Restores the prefix that Classify cut from the name, for use in reports; a parameter has none.
std::u16string_view KindPrefix(std::uint32_t kind) {
  switch (kind) {
    case CmdLine::kHyphenOption:
      return u"-";
    case CmdLine::kSlashOption:
      return u"/";
    case CmdLine::kPlusOption:
      return u"+";
    default:
      return u"";
  }
}

}  // namespace

// Ignoring case puts -Name and -NAME under one key, so they count as occurrences of the same
// option.
bool CmdLine::NameLess::operator()(std::u16string_view a, std::u16string_view b) const {
  return CompareOrdinalIgnoreCase(a, b) < 0;
}

CmdLine::CmdLine(std::u16string_view commandLine, std::uint32_t flags) : m_text(commandLine), m_flags(flags) {
  Split();
}

void CmdLine::Split() {
  const std::u16string_view text = m_text.view();
  // Positions are 32-bit; a command line is at most 32767 characters.
  const auto size = static_cast<std::uint32_t>(text.size() < 0xFFFFFFFFu ? text.size() : 0xFFFFFFFFu);
  // start is where the current token begins and cursor is where the scan resumes; cursor runs
  // ahead of start once a quote inside the token has been passed.
  std::uint32_t start = 0;
  std::uint32_t cursor = 0;
  bool inQuotes = false;
  for (;;) {
    std::uint32_t c = cursor;
    while (c < size && !(text[c] == u'"' || (!inQuotes && IsSeparator(text[c])))) ++c;
    if (c >= size) {
      // An unclosed quote ends up here: the rest of the text, spaces included, is one token.
      if (start < size) Classify(start, size);
      return;
    }
    if (text[c] != u'"') {
      if (c > start) Classify(start, c);
      start = c + 1;
    } else if (c == start) {
      inQuotes = !inQuotes;
    } else {
      // An odd count means the quote is escaped and does not toggle: a\"b c splits at the space,
      // while a\\"b c does not. A doubled quote toggles twice and so leaves the state as it was.
      const bool escaped = (m_flags & kBackslashEscapes) && BackslashesBefore(text, c, start) % 2 == 1;
      if (!escaped) inQuotes = !inQuotes;
    }
    cursor = c + 1;
  }
}

ncstring CmdLine::Unquote(std::uint32_t start, std::uint32_t end) const {
  const std::u16string_view text = m_text.view();
  ncstring out;
  std::uint32_t a = start;
  // The quote that opens a quoted token only opens it: it is never half of a doubled quote, so a
  // token of two quotes is empty.
  if (a < end && text[a] == u'"') ++a;
  for (;;) {
    std::uint32_t q = a;
    while (q < end && text[q] != u'"') ++q;
    if (q >= end) {
      out.append(text.substr(a, end - a));
      return out;
    }
    const std::uint32_t k = (m_flags & kBackslashEscapes) ? BackslashesBefore(text, q, a) : 0;
    if (k > 0) {
      out.append(text.substr(a, q - k - a));
      out.append(k / 2, u'\\');
      if (k % 2 == 1) {
        out.push_back(u'"');
        a = q + 1;
        continue;
      }
    } else {
      out.append(text.substr(a, q - a));
    }
    if ((m_flags & kDoubledQuotes) && q + 1 < end && text[q + 1] == u'"') {
      out.push_back(u'"');
      a = q + 2;
    } else {
      a = q + 1;
    }
  }
}

void CmdLine::Classify(std::uint32_t start, std::uint32_t end) {
  ncstring t = Unquote(start, end);
  if (t.empty()) return;
  ItemData item;
  item.start = start;
  item.end = end;
  // The test is made on the unquoted text, so "-x" in quotes is an option too.
  const bool optionPrefix = t[0] == u'-' || ((m_flags & kSlashOptions) && t[0] == u'/');
  // A lone - or / is a parameter, and so is everything after --, which then keeps its prefix in
  // the name.
  if (m_afterDoubleDash || t.size() == 1 || !optionPrefix) {
    item.name = std::move(t);
    m_parameters.push_back(static_cast<std::uint32_t>(m_items.size()));
    m_items.push_back(std::move(item));
    return;
  }
  if (t.view() == u"--") {
    m_afterDoubleDash = true;
    return;
  }
  item.kind = t[0] == u'-' ? kHyphenOption : kSlashOption;
  const std::u16string_view body = t.view().substr(1);
  // The first = divides the text: -a=b=c has the name a and the value b=c, and -a= has a value
  // that is empty.
  const std::size_t equals = body.find(u'=');
  if (equals == std::u16string_view::npos) {
    item.name = body;
  } else {
    item.name = body.substr(0, equals);
    item.hasValue = true;
    item.value = body.substr(equals + 1);
    // -name="" unquotes to -name=" (the second quote of the pair is taken as a literal one): the
    // value is meant to be empty.
    const std::u16string_view raw = m_text.view().substr(start, end - start);
    // The raw text decides: -name=\" also yields a single quote as its value, but it does not end
    // in ="" and so keeps it.
    if (item.value.view() == u"\"" && raw.size() > 3 && raw.ends_with(u"=\"\"")) item.value.clear();
  }
  const auto index = static_cast<std::uint32_t>(m_items.size());
  // The index takes its copy of the name before the item is moved away. A multimap keeps equal
  // names in insertion order, which LastOccurrence relies on.
  m_options.emplace(item.name, index);
  m_items.push_back(std::move(item));
}

CmdLine::ItemData* CmdLine::LastOccurrence(std::u16string_view name) {
  const auto range = m_options.equal_range(name);
  if (range.first == range.second) return nullptr;
  // The pointer stays valid because m_items grows only while the constructor runs Split.
  return &m_items[std::prev(range.second)->second];
}

// Earlier occurrences are marked too; otherwise -x=1 -x=2 would leave the overridden -x=1 to be
// reported.
void CmdLine::ConsumeAll(std::u16string_view name) {
  const auto range = m_options.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) m_items[it->second].consumed = true;
}

bool CmdLine::HasFlag(std::u16string_view name, bool consume) {
  const ItemData* last = LastOccurrence(name);
  // The last occurrence wins: -x=1 -x counts as a flag, while -x -x=1 does not and stays
  // unconsumed.
  if (last == nullptr || last->hasValue) return false;
  if (consume) ConsumeAll(name);
  return true;
}

bool CmdLine::GetValue(std::u16string_view name, ncstring& value) {
  const ItemData* last = LastOccurrence(name);
  if (last == nullptr || !last->hasValue) return false;
  value = last->value;
  ConsumeAll(name);
  return true;
}

bool CmdLine::IsHelpRequested() { return HasFlag(u"?", false) || HasFlag(u"h", false) || HasFlag(u"help", false); }

void CmdLine::CheckAllConsumed() const {
  ncstring report;
  auto addLine = [&report](std::u16string_view a, std::u16string_view b, std::u16string_view c = {},
                           std::u16string_view d = {}) {
    if (!report.empty()) report += u'\n';
    report.append(a).append(b).append(c).append(d);
    report += u'.';
  };
  for (const std::uint32_t index : m_parameters) {
    // The first item is the program's own path, so it is not a stray parameter.
    if (index == 0 || m_items[index].consumed) continue;
    addLine(u"Unexpected option: ", m_items[index].name);
  }
  for (const auto& [name, index] : m_options) {
    const ItemData& item = m_items[index];
    if (item.consumed) continue;
    if (item.hasValue) {
      addLine(u"Unexpected parameter: ", KindPrefix(item.kind), item.name, ncstring(u"=") + item.value);
    } else {
      addLine(u"Unexpected parameter: ", KindPrefix(item.kind), item.name);
    }
  }
  if (!report.empty()) throw Err(std::move(report));
}

}  // namespace kesto
