#!/usr/bin/env bash
# Tests of scripts/check-debug-info on small programs built for the test with the 64-bit MinGW
# compiler: one stripped with its symbols kept apart passes; one with debug sections, one stripped
# without the link, and a file that is no program fail, each with its finding.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-debug-info
# shellcheck source=script_test_lib.sh
source "$top/tests/scripts/script_test_lib.sh"

if ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
  missing_tool "the 64-bit MinGW compiler is not installed"
fi

printf 'int main(void) { return 0; }\n' >"$work/main.c"
x86_64-w64-mingw32-gcc -g -o "$work/debug.exe" "$work/main.c" || fail "building the program"
cp "$work/debug.exe" "$work/split.exe"
(cd "$work" && x86_64-w64-mingw32-objcopy --only-keep-debug split.exe split.exe.debug &&
  x86_64-w64-mingw32-objcopy --strip-all --add-gnu-debuglink=split.exe.debug split.exe) || fail "splitting"
cp "$work/debug.exe" "$work/stripped.exe"
x86_64-w64-mingw32-objcopy --strip-all "$work/stripped.exe" || fail "stripping"
printf 'no program\n' >"$work/text.exe"

expect 0 "ok: $work/split.exe: no debug sections, symbols kept apart" "$work/split.exe"
expect 1 "FAILED: $work/debug.exe carries debug sections: .debug_" "$work/split.exe" "$work/debug.exe"
expect 1 "FAILED: $work/stripped.exe names no symbols file (.gnu_debuglink)" "$work/stripped.exe"
expect 1 "FAILED: $work/text.exe cannot be read as a program" "$work/text.exe"
expect 2 "usage: check-debug-info FILE..."

finish
