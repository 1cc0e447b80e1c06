// The program's operator new and operator delete: memory from the process heap. A failed small
// allocation cannot be reported (reporting needs memory too), so it ends the process with a dump.
#include <windows.h>

#include <new>

#include "support/crash_dump_win.h"

namespace kesto {
namespace {

constexpr std::size_t kLargestEndingAllocation = 65536;
constexpr UINT kOutOfMemoryExitCode = 0xC0000017;  // STATUS_NO_MEMORY

void* TakeFromProcessHeap(std::size_t size) noexcept { return HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size); }

void GiveBack(void* memory) noexcept {
  if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}

}  // namespace

void* AllocateOrEnd(std::size_t size, TakeMemory take) {
  void* memory = take(size);
  if (memory != nullptr) return memory;
  if (size <= kLargestEndingAllocation) {
    RequestCrashDump(kCrashReasonAllocationFailed, nullptr, static_cast<std::uint32_t>(size));
    StopCrashDumpWatcher();
    ExitProcess(kOutOfMemoryExitCode);
  }
  throw std::bad_alloc();
}

}  // namespace kesto

void* operator new(std::size_t size) { return kesto::AllocateOrEnd(size, &kesto::TakeFromProcessHeap); }
void* operator new[](std::size_t size) { return kesto::AllocateOrEnd(size, &kesto::TakeFromProcessHeap); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return kesto::AllocateOrEnd(size, &kesto::TakeFromProcessHeap);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { kesto::GiveBack(memory); }
void operator delete[](void* memory) noexcept { kesto::GiveBack(memory); }
void operator delete(void* memory, std::size_t) noexcept { kesto::GiveBack(memory); }
void operator delete[](void* memory, std::size_t) noexcept { kesto::GiveBack(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { kesto::GiveBack(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { kesto::GiveBack(memory); }
