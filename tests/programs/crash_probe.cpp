// Fails in the way its argument names, inside the installer's own process entry (its handler
// table, the crash-dump watcher and the translator of hardware exceptions), so that the tests see
// what a failing installer prints, which exit code it ends with, and which dump it leaves.
#include <windows.h>

#include <exception>
#include <string>

#include "driver/entry_win.h"
#include "support/crash_dump_win.h"

// Outside the anonymous namespace, so that the compiler cannot see every class derived from Base
// and drop the call as one that never happens.
struct PureBase;
PureBase* volatile g_underConstruction = nullptr;
volatile int g_done = 0;

// Calls Do while the object is still a PureBase: its table then holds the pure-virtual entry.
struct PureBase {
  __attribute__((noinline)) PureBase() {
    g_underConstruction = this;
    g_underConstruction->Do();
  }
  virtual ~PureBase() = default;
  virtual void Do() = 0;
};

struct PureDerived : PureBase {
  void Do() override { g_done = 1; }
};

namespace {

volatile std::uintptr_t g_address = 0;
volatile int g_zero = 0;

int ReadAt(std::uintptr_t address) { return *reinterpret_cast<volatile int*>(address); }

volatile int g_deeper = 1;

__attribute__((noinline)) int Recurse(int depth) {
  volatile char block[4096];
  block[0] = static_cast<char>(depth);
  return (g_deeper != 0 ? Recurse(depth + 1) : 0) + block[0];
}

void* NeverAllocates(std::size_t) noexcept { return nullptr; }

void Fail(const std::wstring& how) {
  if (how == L"read-0x10") {
    g_address = 0x10;
    ReadAt(g_address);
  } else if (how == L"read-0x3FFF") {
    g_address = 0x3FFF;
    ReadAt(g_address);
  } else if (how == L"read-0x4000") {
    g_address = 0x4000;
    ReadAt(g_address);
  } else if (how == L"write-0x20") {
    g_address = 0x20;
    *reinterpret_cast<volatile int*>(g_address) = 1;
  } else if (how == L"execute-0") {
    g_address = 0;
    reinterpret_cast<void (*)()>(g_address)();
  } else if (how == L"divide-by-zero") {
    volatile int result = 1 / g_zero;
    (void)result;
  } else if (how == L"stack-overflow") {
    Recurse(0);
  } else if (how == L"pure-virtual-call") {
    PureDerived derived;
  } else if (how == L"terminate") {
    std::terminate();
  } else if (how == L"small-allocation") {
    kesto::AllocateOrEnd(65536, &NeverAllocates);
  } else if (how == L"large-allocation") {
    kesto::AllocateOrEnd(65537, &NeverAllocates);
  }
}

}  // namespace

// crash_probe HOW: the crash-dump tool beside the probe is taken as if its folder had passed the
// installer's check (an installation directory does; under Wine no folder can, as its access lists
// are made up). crash_probe -installersCheck HOW: the installer's own check decides.
int wmain(int argc, wchar_t** argv) {
  const bool installersCheck = argc > 2 && std::wstring(argv[1]) == L"-installersCheck";
  const std::wstring how = argc > 1 ? argv[installersCheck ? 2 : 1] : L"";
  const kesto::DumpToolFolderCheck check =
      installersCheck ? kesto::DumpToolFolderCheck(kesto::DumpToolFolderIsSafe)
                      : kesto::DumpToolFolderCheck([](std::u16string_view) { return true; });
  return kesto::ProcessEntry([&](kesto::WriteToEventLog&) { Fail(how); }, check);
}
