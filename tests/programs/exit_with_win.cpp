// exit_with CODE [SLEEP_MS]: waits the given time, then ends with the exit code (any 32-bit value,
// decimal or 0x hexadecimal).
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const unsigned long code = std::wcstoul(argv[1], nullptr, 0);
  if (argc > 2) Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 0)));
  ExitProcess(static_cast<UINT>(code));
}
