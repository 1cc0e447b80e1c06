#pragma once

// The question about a file of the existing installation that its uninstaller could not move out
// of the way: the file, the error, the processes that hold it, and Retry / Abort / Ignore.

#include <windows.h>

namespace kesto {

// Shows the question for the query block (the uninstaller's Windows error at offset 4, the file's
// path at offset 8) and returns IDRETRY, IDCANCEL (abort: also Escape and the close box) or
// IDIGNORE.
int RunMoveQueryDialog(const void* queryBlock);

}  // namespace kesto
