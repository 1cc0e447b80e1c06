// The elevation step of an interactive run whose rights test says "not an administrator", with the
// real relaunch: the elevated copy is this program again, with "-noRelaunch" in front of the
// arguments ("runas" under Wine just starts it).
//   elevation_probe CODE               the run: prints what the step prints and ends with the
//                                      copy's exit code;
//   elevation_probe -noRelaunch CODE   the copy: ends with CODE at once.
#include <windows.h>

#include <cwchar>

#include "driver/elevation.h"
#include "installer/exit_codes.h"
#include "installer/run_exit.h"
#include "support/child_process_win.h"
#include "support/out_stream.h"

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"-noRelaunch") == 0) {
    return static_cast<int>(std::wcstoul(argv[2], nullptr, 0));
  }
  using namespace kesto;
  try {
    ElevateIfNeeded(
        true, true, SummarizeExitCode,
        [](bool& isAdmin, OpCx&) {
          isAdmin = false;
          return true;
        },
        [](std::uint32_t, std::u16string_view) { return 0; },
        [](std::uint32_t& exitCode, NcErr& error, std::u16string_view extraArguments) {
          return RelaunchCurrentProcessAsAdmin_WaitExit(exitCode, error, extraArguments);
        });
  } catch (const RelaunchExit& exit) {
    return static_cast<int>(exit.exitCode);
  } catch (const SilentExit& exit) {
    return static_cast<int>(exit.exitCode);
  } catch (const WException& error) {
    StdOut().WriteLine(error.Description());
    return 150;
  }
  StdOut().WriteLine(u"The elevation step returned without administrator rights.");
  return 99;
}
