#include "driver/not_built.h"
#include "upgrade/move_query_dialog_win.h"

namespace kesto {

// Until the question dialog is built, an interactive run that has to ask about a file in use ends
// with the error that names the missing step.
int RunMoveQueryDialog(const void*) { StepNotBuilt(u"the question about a file in use"); }

}  // namespace kesto
