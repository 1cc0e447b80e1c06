#pragma once

// The installer's command line: split into items, each classified as an option (-name,
// -name=value, also with '/') or a positional parameter, looked up by name, and checked at the
// end for items nobody asked for.

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "support/exceptions.h"
#include "support/nc_string.h"
#include "support/no_copy.h"

namespace kesto {

class CmdLine : NoCopy {
 public:
  // A usage error; the entry prints "Usage error: " + the text and the short usage text (exit 210).
  class Err : public WStrException {
   public:
    using WStrException::WStrException;
  };

  // Behaviours of the parser. The installer always uses all three.
  static constexpr std::uint32_t kBackslashEscapes = 1;  // \" is a literal quote, \\ before a quote one backslash
  static constexpr std::uint32_t kDoubledQuotes = 2;     // "" inside a quoted text is a literal quote
  static constexpr std::uint32_t kSlashOptions = 4;      // /name is an option like -name
  static constexpr std::uint32_t kInstallerFlags = kBackslashEscapes | kDoubledQuotes | kSlashOptions;

  // Kinds of items.
  static constexpr std::uint32_t kParameter = 0;
  static constexpr std::uint32_t kHyphenOption = 1;
  static constexpr std::uint32_t kSlashOption = 2;
  static constexpr std::uint32_t kPlusOption = 3;

  struct ItemData {
    std::uint32_t start = 0;  // raw token in the command line, end exclusive
    std::uint32_t end = 0;
    bool consumed = false;
    ncstring name;  // option: between the prefix and the first '='; parameter: the whole text
    bool hasValue = false;
    ncstring value;
    std::uint32_t kind = kParameter;
  };

  // Stores the text and parses it completely. Never raises for any input.
  explicit CmdLine(std::u16string_view commandLine, std::uint32_t flags = kInstallerFlags);
  virtual ~CmdLine() = default;

  // True when the name occurs and its last occurrence has no value; with consume, every
  // occurrence of the name is then marked consumed.
  bool HasFlag(std::u16string_view name, bool consume = true);
  // True when the name occurs and its last occurrence has a value, which is copied out; every
  // occurrence is then marked consumed. Otherwise nothing is marked and value is unchanged.
  bool GetValue(std::u16string_view name, ncstring& value);
  // -?, -h or -help given as a flag (nothing is consumed).
  bool IsHelpRequested();
  // Raises one Err naming every item not consumed: stray parameters first ("Unexpected option:
  // x."), then options in name order ("Unexpected parameter: -name=value."), one per line.
  void CheckAllConsumed() const;

  std::u16string_view Text() const noexcept { return m_text.view(); }
  std::uint32_t Flags() const noexcept { return m_flags; }
  const std::vector<ItemData>& Items() const noexcept { return m_items; }
  // Indices of the positional parameters, in order (index 0 is the program's path).
  const std::vector<std::uint32_t>& Parameters() const noexcept { return m_parameters; }

 private:
  struct NameLess {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const;
  };
  using OptionIndex = std::multimap<ncstring, std::uint32_t, NameLess>;

  void Split();
  void Classify(std::uint32_t start, std::uint32_t end);
  ncstring Unquote(std::uint32_t start, std::uint32_t end) const;
  // The last occurrence of the name, or null.
  ItemData* LastOccurrence(std::u16string_view name);
  void ConsumeAll(std::u16string_view name);

  ncstring m_text;
  std::uint32_t m_flags;
  std::vector<ItemData> m_items;
  std::vector<std::uint32_t> m_parameters;
  OptionIndex m_options;
  bool m_afterDoubleDash = false;
};

}  // namespace kesto
