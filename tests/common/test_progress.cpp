/*
 * Holds one process-wide pointer, replaced and read atomically across threads; the text is not
 * copied.
 */
#include "common/test_progress.h"

#include <atomic>

namespace kesto::testing {
namespace {

std::atomic<const char*> g_lastStep{""};

}  // namespace

void NoteStep(const char* step) { g_lastStep = step; }
const char* LastStep() { return g_lastStep.load(); }

}  // namespace kesto::testing
