/*
 * Decodes the query block and produces the texts and pixel sizes that the question dialog shows.
 * The functions keep no state and touch no window: the dialog passes in what it measured and
 * applies the returned numbers itself.
 */
#include "upgrade/move_query_text.h"

#include <algorithm>
#include <cstring>

#include "support/error_text.h"
#include "support/number_text.h"

namespace kesto {

// Assembled byte by byte in little-endian order, so the block needs no alignment: 20 00 00 00
// gives 32. The block must not be null.
std::uint32_t MoveQueryBlockError(const void* block) noexcept {
  const auto* bytes = static_cast<const std::uint8_t*>(block) + kMoveQueryErrorOffset;
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

ncstring MoveQueryBlockPath(const void* block) {
  // Another process writes the block: the path is read by bytes, never past the block's end.
  const auto* bytes = static_cast<const std::uint8_t*>(block) + kMoveQueryPathOffset;
  ncstring path;
  for (std::size_t i = 0; i < kMoveQueryMaxPathChars; ++i) {
    const auto unit = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (unit == u'\0') break;
    path += unit;
  }
  return path;
}

ncstring MoveQueryMessageText(std::u16string_view path, std::uint32_t moveError, const MoveQueryProcessReport& report) {
  ncstring text(u"Uninstaller could not move file \"");
  text += path;
  text += u"\" to a temporary location. ";
  text += DescribeErrorWithCode(kErrorKindWindows, moveError, u"MoveFileEx()");
  // Tops the line feeds up to two, so exactly one blank line follows whether the error text ends
  // with none, one or two.
  const std::size_t presentLineFeeds =
      text.view().ends_with(u"\n\n") ? 2 : text.view().ends_with(u'\n') ? 1 : 0;
  text.append(2 - presentLineFeeds, u'\n');
  if (!report.querySucceeded) {
    const char16_t* place = report.queryError.location;
    text += u"Could not obtain information about processes using the file:\n";
    text += DescribeErrorWithCode(report.queryError.kind, report.queryError.code,
                                  place != nullptr ? std::u16string_view(place) : std::u16string_view());
  } else if (report.processCount == 0) {
    text += u"Windows reports no processes are using the file.";
  } else if (report.processCount == 1) {
    text += u"Windows reports this process is using the file:";
  } else {
    text += u"Windows reports these processes are using the file:";
  }
  return text;
}

// One line for each process, such as "1234", a tab, the name and CR LF; no processes give an empty
// text.
ncstring MoveQueryProcessListText(std::span<const MoveQueryProcess> processes) {
  ncstring text;
  text.reserve(1001);
  for (const MoveQueryProcess& process : processes) {
    text += DecimalText(process.processId);
    text += u'\t';
    text += process.applicationName;
    text += u"\r\n";
  }
  return text;
}

// Expects a count of at least 1 and the rectangle of the last row shown. Fewer than three
// processes are padded to three rows: one row from 24 to 42 in a client area 65 high gives 42 + 2
// * 18 - 65 = 13.
int MoveQueryListHeightDelta(std::size_t count, int rowTop, int rowBottom, int clientBottom) noexcept {
  const std::size_t row = std::min<std::size_t>(count, 8) - 1;
  const int rowHeight = rowBottom - rowTop;
  int bottom = rowBottom;
  for (std::size_t shown = row; shown < 2; ++shown) bottom += rowHeight;
  return bottom - clientBottom;
}

int MoveQuerySecondColumnWidth(int clientCx, int firstColumnCx, int scrollBarCx) noexcept {
  const int rest = clientCx - firstColumnCx;
  // Leaves room for a vertical scroll bar: 456 - 75 - 17 gives 364. If nothing would remain, the
  // scroll bar is ignored.
  return rest - scrollBarCx > 0 ? rest - scrollBarCx : rest;
}

}  // namespace kesto
