#pragma once

// The texts and the list arithmetic of the question about a file that the uninstaller could not
// move: what the query block holds, the message above the list of processes, the instructions
// below it, and the processes as the "Copy" command puts them on the clipboard.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/nc_err.h"
#include "support/nc_string.h"

namespace kesto {

// The query block the uninstaller fills: the Windows error of the failed move at offset 4, the
// path (UTF-16, terminated by 0) from offset 8 to the block's end.
inline constexpr std::size_t kMoveQueryBlockSize = 4096;
inline constexpr std::size_t kMoveQueryErrorOffset = 4;
inline constexpr std::size_t kMoveQueryPathOffset = 8;
inline constexpr std::size_t kMoveQueryMaxPathChars = (kMoveQueryBlockSize - kMoveQueryPathOffset) / 2;

// The Windows error of the failed move.
std::uint32_t MoveQueryBlockError(const void* block) noexcept;
// The path up to its terminating 0; a path without one ends at the block's end.
ncstring MoveQueryBlockPath(const void* block);

inline constexpr std::u16string_view kMoveQueryInstructions =
    u"Press \"Retry\" to attempt moving the file again; perhaps after closing a program.\n"
    u"Press \"Abort\" to abort reinstallation. The current installation will not be uninstalled.\n"
    u"Press \"Ignore\" to continue with reinstallation. Windows will likely need to be restarted.";

// What the question learnt about the processes that use the file.
struct MoveQueryProcessReport {
  bool querySucceeded = false;
  std::size_t processCount = 0;  // when it succeeded
  NcErr queryError;              // when it failed: the code and the place of the failure
};

// The message: the file and the move's error, then what Windows reports about the processes using
// the file (or why it could not be asked).
ncstring MoveQueryMessageText(std::u16string_view path, std::uint32_t moveError, const MoveQueryProcessReport& report);

struct MoveQueryProcess {
  std::uint32_t processId = 0;
  std::u16string_view applicationName;
};

// One line per process: its id in decimal, a tab, its application name, "\r\n".
ncstring MoveQueryProcessListText(std::span<const MoveQueryProcess> processes);

// The list shows between 3 and 8 rows. rowTop and rowBottom are those of the row with the index
// min(count, 8) - 1 in the list's client area; the result is how much taller the list must be for
// that row (or the third, for fewer than 3 processes) to end at the client area's bottom. count
// must not be 0.
int MoveQueryListHeightDelta(std::size_t count, int rowTop, int rowBottom, int clientBottom) noexcept;

// The width of the second column: the client width less the first column and, while the rest stays
// positive, less the width of a vertical scroll bar.
int MoveQuerySecondColumnWidth(int clientCx, int firstColumnCx, int scrollBarCx) noexcept;

}  // namespace kesto
