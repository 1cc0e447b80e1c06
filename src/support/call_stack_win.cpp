#include <windows.h>

#include <cstring>

#include "support/call_stack_win.h"
#include "support/crash_dump_win.h"
#include "support/crash_text.h"

namespace kesto {
namespace {

constexpr DWORD kModuleNameCapacity = 264;

// Writes the frames' texts with the module names looked up as the frames go: a name is looked up
// again only when a frame lies in another module than the frame before it.
void WriteFrames(FrameAreaWriter& writer, void* const* addresses, USHORT count) noexcept {
  HMODULE previous = nullptr;
  char path[kModuleNameCapacity];
  const char* name = nullptr;
  for (USHORT i = 0; i < count; ++i) {
    // The outermost frame's return address is null: the stack ends there.
    if (addresses[i] == nullptr) return;
    StackFrame frame;
    frame.address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(addresses[i]), &module)) {
      if (module != previous) {
        previous = module;
        const DWORD length = GetModuleFileNameA(module, path, kModuleNameCapacity);
        name = nullptr;
        if (length > 0 && length < kModuleNameCapacity) {
          const char* slash = std::strrchr(path, '\\');
          name = slash != nullptr ? slash + 1 : path;
        }
      }
      frame.moduleBase = reinterpret_cast<std::uintptr_t>(module);
      frame.moduleName = name;
    }
    if (!writer.Append(frame)) return;
  }
}

// The return addresses of the stack from the frame of this function on, skip frames passed over.
__attribute__((noinline)) USHORT CaptureFrames(void** addresses, DWORD skip, DWORD count) noexcept {
  const USHORT captured = RtlCaptureStackBackTrace(skip, count, addresses, nullptr);
  // Keeps this frame: a tail call would make the number of frames to pass over depend on the
  // optimiser.
  asm volatile("" ::: "memory");
  return captured;
}

}  // namespace

std::size_t CaptureCallStackIntoArea(char* area, std::size_t size, unsigned skip, unsigned count) noexcept {
  void* addresses[64];
  if (count > 64) count = 64;
  const USHORT captured = CaptureFrames(addresses, skip + 2, count);
  FrameAreaWriter writer(area, size, "\r\n");
  WriteFrames(writer, addresses, captured);
  return writer.Length();
}

std::size_t FramesIntoArea(char* area, std::size_t size, void* const* addresses, unsigned count) noexcept {
  FrameAreaWriter writer(area, size, "\r\n");
  WriteFrames(writer, addresses, static_cast<USHORT>(count > 0xFFFF ? 0xFFFF : count));
  return writer.Length();
}

__attribute__((noinline)) ncnstring CaptureCallStackText() {
  try {
    void* addresses[9];
    // The capture and this function, then the report being made: the text starts at the function
    // that asked for the report.
    const USHORT captured = CaptureFrames(addresses, 3, 9);
    if (captured == 0) return {};
    // Room for the longest frame texts.
    char area[9 * (kModuleNameCapacity + 24)];
    FrameAreaWriter writer(area, sizeof(area), "\r\n");
    WriteFrames(writer, addresses, captured);
    const std::string grouped = GroupCallStackLines(std::string_view(area, writer.Length()));
    return ncnstring(grouped.c_str(), grouped.size());
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace kesto
