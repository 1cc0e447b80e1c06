#!/usr/bin/env bash
# Tests of scripts/check-known-dlls on small programs built for the test with the 64-bit MinGW
# compiler: one that imports only KnownDLLs passes; one that imports version.dll and comctl32.dll
# fails and names exactly those; a file that is no program fails.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-known-dlls
# shellcheck source=script_test_lib.sh
source "$top/tests/scripts/script_test_lib.sh"

if ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
  missing_tool "the 64-bit MinGW compiler is not installed"
fi

printf '#include <windows.h>\nint main(void) { return MessageBoxW(0, L"", L"", 0) + (int)GetTickCount(); }\n' \
  >"$work/known.c"
printf '#include <windows.h>\n#include <commctrl.h>\nint main(void) { InitCommonControls(); return (int)GetFileVersionInfoSizeW(L"", 0); }\n' \
  >"$work/planted.c"
x86_64-w64-mingw32-gcc -o "$work/known.exe" "$work/known.c" -luser32 || fail "building known.exe"
x86_64-w64-mingw32-gcc -o "$work/planted.exe" "$work/planted.c" -lcomctl32 -lversion || fail "building planted.exe"
printf 'no program\n' >"$work/text.exe"

expect 0 "ok: $work/known.exe imports only KnownDLLs" "$work/known.exe"
expect 1 "FAILED: $work/planted.exe imports libraries that are not KnownDLLs: COMCTL32.dll VERSION.dll" \
  "$work/known.exe" "$work/planted.exe"
expect 1 "FAILED: $work/text.exe cannot be read as a program" "$work/text.exe"
expect 2 "usage: check-known-dlls FILE..."

finish
