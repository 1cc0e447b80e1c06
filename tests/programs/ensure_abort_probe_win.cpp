// Ends itself through the ensure-abort path, for the tests of that path.
#include "support/ensure.h"

int wmain() { kesto::EnsureAbort("!\"Second exception in OnExit callback\"", "OnExit::AbortOnSecondException", 42); }
