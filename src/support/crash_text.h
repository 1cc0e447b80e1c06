#pragma once

// Texts of crash reporting, formatted without allocating memory where a failing process writes
// them: the dump tool's command line, the frames of a call stack, and how a captured stack is
// trimmed and grouped for reading. Also the dump tool's side: reading that command line back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kesto {

// One return address of a captured call stack, with the module that holds it.
struct StackFrame {
  std::uintptr_t address = 0;
  std::uintptr_t moduleBase = 0;  // 0: the address lies in no module
  const char* moduleName = nullptr;  // null or empty: the module has no usable name
};

// What a dump request tells the dump tool.
struct DumpRequest {
  std::uint32_t reason = 0;
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
  std::uint64_t exceptionPointers = 0;  // address in the failing process; 0: none
  std::uint32_t allocationSize = 0;     // 0: none
};

// "HvDump -reason=R -pid=P -tid=T[ -ep=0xE][ -as=0xS]" into buffer (capacity units with the
// terminating zero). False, with an empty buffer, when it does not fit.
bool FormatDumpToolCommandLine(char16_t* buffer, std::size_t capacity, const DumpRequest& request) noexcept;

// The dump tool's arguments (without its own name) read back; nullopt for anything else than the
// options above, each at most once, with -reason=, -pid= and -tid= present.
std::optional<DumpRequest> ParseDumpToolArguments(std::u16string_view arguments);

// Frames written as text into an area (size bytes, zeroed first): "module!0x0000ABCD" for an
// address in a named module, "0x00400000!0x..." (the module's base) for a module without a name,
// "0x..." for an address in no module, separated by separator. The first piece that does not fit
// (with the terminating zero) ends the text there.
class FrameAreaWriter {
 public:
  FrameAreaWriter(char* area, std::size_t size, const char* separator) noexcept;
  // False once the text is full; later frames are not written.
  bool Append(const StackFrame& frame) noexcept;
  std::size_t Length() const noexcept { return m_length; }

 private:
  bool Piece(const char* text, std::size_t length) noexcept;

  char* m_area;
  std::size_t m_size;
  const char* m_separator;
  std::size_t m_length = 0;
  std::size_t m_frames = 0;
  bool m_full = false;
};

// Where a stack captured by the structured-exception message starts to be of interest: when it
// begins with 1 to 8 lines of the program's own frames (the exception handling's, each line
// beginning with moduleName) and goes on with another module, the text after them, or from the
// last of the "ntdll.dll" and "USER32.dll" lines that directly follow them (the system's exception
// dispatch, whose last frame called the handling); otherwise 0 (the whole text). Lines end in
// "\r\n".
std::size_t SeStackTextStart(std::string_view text, std::string_view moduleName) noexcept;

// Frames given one per line ("\r\n" between them) joined into groups for a short report: with more
// than 3 line breaks, 3 frames to a line when there are more than 5 breaks, else 2; ", " inside a
// group.
std::string GroupCallStackLines(std::string_view text);

// The dump file's name: "<program>.<yyyymmdd-hhmmss>.<pid>.<reason>.dmp".
std::u16string DumpFileName(std::u16string_view programName, std::u16string_view timestamp, const DumpRequest& request);

}  // namespace kesto
