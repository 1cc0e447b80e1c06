/*
 * Makes the stream from NoCrtStdOut::Get() the default standard output on Windows.
 */
#include "support/console_stream_win.h"
#include "support/out_stream.h"

namespace kesto {

OutStream& DefaultStdOut() { return NoCrtStdOut::Get(); }

}  // namespace kesto
