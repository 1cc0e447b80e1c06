#pragma once

// Text output as the installer prints it: wide text and line ends. The process's standard output
// is one such stream (StdOut); tests capture output with StringOutStream and StdOutRedirect.

#include <cstdint>
#include <string_view>

#include "support/nc_string.h"
#include "support/number_text.h"

namespace kesto {

class OutStream {
 public:
  virtual ~OutStream() = default;
  virtual void Write(std::u16string_view text) = 0;
  // One line end.
  virtual void EndLine() = 0;

  void Write(const char16_t* text, std::size_t length) { Write(std::u16string_view(text, length)); }
  void WriteNumber(std::int32_t value) { Write(DecimalText(value).view()); }
  void WriteNumber(std::uint32_t value) { Write(DecimalText(value).view()); }
  void WriteNumber(std::int64_t value) { Write(DecimalText(value).view()); }
  void WriteNumber(std::uint64_t value) { Write(DecimalText(value).view()); }
  // Writes the text and ends the line.
  void WriteLine(std::u16string_view text) {
    Write(text);
    EndLine();
  }
};

// Collects the output; line ends are "\n".
class StringOutStream : public OutStream {
 public:
  void Write(std::u16string_view text) override { m_text += text; }
  void EndLine() override { m_text += u'\n'; }
  const ncstring& Text() const noexcept { return m_text; }
  void Clear() noexcept { m_text.clear(); }

 private:
  ncstring m_text;
};

// The process's standard output (on Windows the console stream over the standard output handle).
OutStream& StdOut();

// While it lives, StdOut() is the given stream. Used by tests to capture what a step prints.
class StdOutRedirect {
 public:
  explicit StdOutRedirect(OutStream& target) noexcept;
  ~StdOutRedirect();
  StdOutRedirect(const StdOutRedirect&) = delete;
  StdOutRedirect& operator=(const StdOutRedirect&) = delete;

 private:
  OutStream* m_previous;
};

// The stream StdOut() returns when nothing redirects it; provided by the operating-system side.
OutStream& DefaultStdOut();

}  // namespace kesto
