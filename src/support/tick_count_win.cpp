#include "support/tick_count_win.h"

#include <atomic>

#include "support/last_error_keeper_win.h"
#include "support/tick_count.h"

namespace kesto {
namespace {

using GetTickCount64Fn = ULONGLONG(WINAPI*)();

// Constant-initialised, so usable by code of the runtime that runs before any constructor, and free
// of the guard of a function-local static, whose waiting may itself ask for the time. For the same
// reason GetTickCount64 is not looked up through the DLL loaders (dll_loader_win.h): their
// process-wide objects are made under a lock, on the heap, at first use.
constexpr int kNotLookedUp = 0;
constexpr int kLookedUp = 1;
std::atomic<int> g_lookup{kNotLookedUp};
std::atomic<GetTickCount64Fn> g_getTickCount64{nullptr};
std::atomic<std::uint64_t> g_extendedCount{kNoTickCount};

GetTickCount64Fn SystemGetTickCount64() noexcept {
  if (g_lookup.load(std::memory_order_acquire) == kLookedUp) return g_getTickCount64.load(std::memory_order_relaxed);
  // Threads that get here together look up the same address; the last store wins harmlessly.
  GetTickCount64Fn found = nullptr;
  {
    LastErrorKeeper keep;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
      found = reinterpret_cast<GetTickCount64Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetTickCount64")));
    }
  }
  g_getTickCount64.store(found, std::memory_order_relaxed);
  g_lookup.store(kLookedUp, std::memory_order_release);
  return found;
}

}  // namespace

ULONGLONG WINAPI TickCount64() noexcept {
  if (const GetTickCount64Fn system = SystemGetTickCount64()) return system();
  return ExtendedTickCount();
}

ULONGLONG ExtendedTickCount() noexcept { return AdvanceSharedTickCount(g_extendedCount, GetTickCount()); }

}  // namespace kesto
