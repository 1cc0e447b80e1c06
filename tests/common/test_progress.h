#pragma once

// The last step a test's helper noted (a dialog driver waiting for its dialog, a child being
// awaited): what the test program's watchdog reports when a test runs far too long.

namespace kesto::testing {

// Notes the step (a text that lives as long as the program, usually a literal).
void NoteStep(const char* step);
// The last step noted; empty before any.
const char* LastStep();

}  // namespace kesto::testing
