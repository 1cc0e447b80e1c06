// Measures what one cancel of a pending deletion costs: the guarded read-modify-write of the
// pending-rename list, with the path's deletion listed (schedule before each run, not timed) and
// without. Prints the median and the quartiles of many runs, and the medians of two of its parts.
//
//   kesto-bench-cancel [RUNS]      (default 200)
//
// It schedules and cancels a file in a temporary folder of its own, so the list ends as it began.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "support/delete_on_reboot_win.h"

namespace {

struct Figures {
  double median, lower, upper;
};

Figures Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return {samples[n / 2], samples[n / 4], samples[(3 * n) / 4]};
}

double Microseconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 200;
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length > MAX_PATH) return 1;
  const std::wstring dir = std::wstring(temp, length) + L"kesto-bench-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring file = dir + L"\\file.txt";
  if (!CreateDirectoryW(dir.c_str(), nullptr)) return 1;
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(handle);
  const std::u16string path(file.begin(), file.end());

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> listed, notListed, guardNames, normalisations;
  bool ok = true;
  for (int i = 0; i < runs && ok; ++i) {
    ok = ZARoz::ScheduleDeleteOnReboot(path);
    LARGE_INTEGER a, b, c;
    QueryPerformanceCounter(&a);
    ok = ok && ZARoz::CancelDeleteOnReboot(path);
    QueryPerformanceCounter(&b);
    ok = ok && ZARoz::CancelDeleteOnReboot(path);
    QueryPerformanceCounter(&c);
    listed.push_back(Microseconds(a, b, frequency));
    notListed.push_back(Microseconds(b, c, frequency));
    // Two parts of every cancel: the guard name and the path's normal form.
    QueryPerformanceCounter(&a);
    ZARoz::ComputeGuardName(ZARoz::kSessionManagerKeyPath, ZARoz::kPendingFileRenameValue, true);
    QueryPerformanceCounter(&b);
    ZARoz::CDeleteOnReboot normalised(path);
    QueryPerformanceCounter(&c);
    guardNames.push_back(Microseconds(a, b, frequency));
    normalisations.push_back(Microseconds(b, c, frequency));
  }
  ZARoz::CancelDeleteOnReboot(path);
  DeleteFileW(file.c_str());
  RemoveDirectoryW(dir.c_str());
  if (!ok) {
    std::printf("a cancel or schedule failed\n");
    return 1;
  }
  const bool transacted = ZARoz::CDeleteOnReboot(u"x").UsesTransactions();
  const Figures withEntry = Summarise(listed), withoutEntry = Summarise(notListed);
  std::printf("guard: %s\n", transacted ? "kernel transaction" : "guard mutex");
  std::printf("cancel, deletion listed:     median %.0f us (quartiles %.0f-%.0f) over %d runs\n", withEntry.median,
              withEntry.lower, withEntry.upper, runs);
  std::printf("cancel, nothing to remove:   median %.0f us (quartiles %.0f-%.0f) over %d runs\n", withoutEntry.median,
              withoutEntry.lower, withoutEntry.upper, runs);
  const Figures guardName = Summarise(guardNames), normalisation = Summarise(normalisations);
  std::printf("  of which the guard name:   median %.0f us\n", guardName.median);
  std::printf("  of which the path's form:  median %.0f us\n", normalisation.median);
  return 0;
}
