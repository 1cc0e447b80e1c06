/*
 * Turns the state of the run and, if needed, the user's answer into the decision on an existing
 * destination file. The question goes through the virtual ShowMessage, so an override that
 * supplies the answer keeps the rest of the logic.
 */
#include "operations/operation_prompts.h"

#include "driver/exit_codes.h"
#include "driver/installer_message.h"
#include "driver/installer_state.h"
#include "driver/message_flags.h"
#include "operations/run_ending.h"
#include "support/nc_string.h"

namespace kesto {
namespace {

class SystemOperationPrompts final : public OperationPrompts {};

}  // namespace

int OperationPrompts::ShowMessage(std::uint32_t flags, std::u16string_view text) const {
  return ShowInstallerMessage(flags, text);
}

void OperationPrompts::HandleExistingFile(std::u16string_view path) const {
  const InstallerState& state = InstallerState::Get();
  bool abort = !state.m_force;
  // With m_force set or outside interactive mode no question is asked: the first continues, the
  // second aborts. Any answer but Yes aborts, including the 0 of a box that could not be shown.
  if (abort && state.m_interactive) {
    ncstring question(u"File \"");
    question += path;
    question +=
        u"\" already exists.\nDo you want it to be overwritten?\nClicking \"Yes\" will overwrite the file, clicking "
        u"\"No\" will abort the installation.";
    abort = ShowMessage(kMbYesNo | kMbIconWarning, question) != kIdYes;
  }
  EndDecision(abort, u"The specified file already exists", exit_code::kFileExists);
}

const OperationPrompts& OperationPrompts::System() {
  static const SystemOperationPrompts prompts;
  return prompts;
}

}  // namespace kesto
