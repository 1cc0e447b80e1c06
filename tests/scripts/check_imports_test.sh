#!/usr/bin/env bash
# Tests of scripts/check-imports: on what objdump prints for a program (written out here), and, when
# the 32-bit MinGW compiler is installed, on a small program built for the test.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-imports
# shellcheck source=script_test_lib.sh
source "$top/tests/scripts/script_test_lib.sh"

# Runs check-imports; keeps its output in $out and its exit code in $rc.
run() {
  out=$("$check" "$@" 2>&1)
  rc=$?
}

expect_rc() {
  local what=$1 want=$2
  [ "$rc" -eq "$want" ] || fail "$what: exit code $rc, expected $want; output:"$'\n'"$out"
}

expect_line() {
  local what=$1 line=$2
  grep -qxF -- "$line" <<<"$out" || fail "$what: no line \"$line\" in:"$'\n'"$out"
}

expect_no_match() {
  local what=$1 text=$2
  if grep -qF -- "$text" <<<"$out"; then fail "$what: \"$text\" should not appear in:"$'\n'"$out"; fi
}

# What objdump -p prints for a 32-bit program: headers, then the import tables (tab-separated, as
# objdump writes them), then another table.
write_headers() {
  local file=$1 subsystem_major=${2:-4} subsystem_minor=${3:-0}
  {
    printf 'Magic\t\t\t010b\t(PE32)\n'
    printf 'MajorSubsystemVersion\t%s\n' "$subsystem_major"
    printf 'MinorSubsystemVersion\t%s\n' "$subsystem_minor"
    printf 'Subsystem\t\t00000003\t(Windows CUI)\n\n'
    printf 'The Import Tables (interpreted .idata section contents)\n'
    printf ' vma:            Hint    Time      Forward  DLL       First\n'
    printf '                 Table   Stamp     Chain    Name      Thunk\n'
    printf ' 000aa000\t000aa0a0 00000000 00000000 000ab920 000aa498\n\n'
    printf '\tDLL Name: KERNEL32.dll\n'
    printf '\tvma:  Hint/Ord Member-Name Bound-To\n'
    printf '\taa890\t  136  CloseHandle\n'
    printf '\taa8a8\t  207  CreateFileW\n'
    printf '\taa8be\t  784  GetTickCount64\n'
    printf '\n'
    printf ' 000aa014\t000aa0e4 00000000 00000000 000ab93c 000aa4dc\n\n'
    printf '\tDLL Name: COMCTL32.DLL\n'
    printf '\tvma:  Hint/Ord Member-Name Bound-To\n'
    printf '\t8000019a\t  410  <none>\n'
    printf '\n'
    printf ' 00000000\t00000000 00000000 00000000 00000000 00000000\n\n'
    printf 'The Function Table (interpreted .pdata section contents)\n'
    printf '\tDLL Name: NOT.dll\n'
    printf '\taa890\t  1  NotAnImport\n'
  } >"$file"
}

headers=$work/headers.txt
write_headers "$headers"

# Each case: a list, the exit code, and the lines of the output that must (+) or must not (-) be there.
list=$work/list.txt

printf '# a comment\n\nKERNEL32.dll CloseHandle 2000\nkernel32.DLL CreateFileW 2000\r\nKERNEL32.dll GetTickCount64 XPSP3\nCOMCTL32.dll #410 2000\n' >"$list"
run "$list" --objdump-output "$headers"
expect_rc "everything allowed" 0
expect_line "everything allowed" "ok: $headers: 4 imports, all allowed on Windows XP SP3 by $list"

# The function missing from the list is named, and only it; tables after the imports are not read.
printf 'KERNEL32.dll CloseHandle 2000\nKERNEL32.dll CreateFileW 2000\nCOMCTL32.DLL #410 2000\n' >"$list"
run "$list" --objdump-output "$headers"
expect_rc "an import not on the list" 1
expect_line "an import not on the list" \
  "FAILED: $headers imports KERNEL32.dll GetTickCount64, which is not on the allowed list $list"
expect_no_match "an import not on the list" "CloseHandle"
expect_no_match "an import not on the list" "NotAnImport"
expect_no_match "an import not on the list" "ok:"

# Function names compare exactly; an import by ordinal is not allowed by a name.
printf 'KERNEL32.dll closehandle 2000\nKERNEL32.dll CreateFileW 2000\nKERNEL32.dll GetTickCount64 XP\nCOMCTL32.dll SetWindowSubclass XP\n' >"$list"
run "$list" --objdump-output "$headers"
expect_rc "names compare exactly" 1
expect_line "names compare exactly" \
  "FAILED: $headers imports KERNEL32.dll CloseHandle, which is not on the allowed list $list"
expect_line "names compare exactly" \
  "FAILED: $headers imports COMCTL32.DLL #410, which is not on the allowed list $list"

# The list cannot allow a function of a newer Windows, name an unknown one, or hold a broken line.
printf 'KERNEL32.dll CloseHandle 2000\nKERNEL32.dll CreateFileW 2000\nKERNEL32.dll GetTickCount64 Vista\nCOMCTL32.DLL #410 2000\nKERNEL32.dll CompareStringOrdinal 7\nKERNEL32.dll Sleep XPSP4\nKERNEL32.dll\n' >"$list"
run "$list" --objdump-output "$headers"
expect_rc "a list allowing newer functions" 1
expect_line "a list allowing newer functions" \
  "FAILED: $list:3: KERNEL32.dll GetTickCount64 needs Windows Vista, newer than Windows XP SP3"
expect_line "a list allowing newer functions" \
  "FAILED: $list:5: KERNEL32.dll CompareStringOrdinal needs Windows 7, newer than Windows XP SP3"
expect_line "a list allowing newer functions" "FAILED: $list:6: KERNEL32.dll Sleep: unknown Windows \"XPSP4\""
expect_line "a list allowing newer functions" \
  "FAILED: $list:7: expected \"DLL function oldest-windows\", got \"KERNEL32.dll\""
# A line that is refused allows nothing.
expect_line "a list allowing newer functions" \
  "FAILED: $headers imports KERNEL32.dll GetTickCount64, which is not on the allowed list $list"

# Windows XP loads subsystem versions up to 5.1.
printf 'KERNEL32.dll CloseHandle 2000\nKERNEL32.dll CreateFileW 2000\nKERNEL32.dll GetTickCount64 XPSP3\nCOMCTL32.DLL #410 2000\n' >"$list"
for version in "5 1 0" "6 0 1" "5 2 1"; do
  read -r major minor want <<<"$version"
  write_headers "$work/subsystem.txt" "$major" "$minor"
  run "$list" --objdump-output "$work/subsystem.txt"
  expect_rc "subsystem $major.$minor" "$want"
  if [ "$want" -ne 0 ]; then
    expect_line "subsystem $major.$minor" \
      "FAILED: $work/subsystem.txt has subsystem version $major.$minor; Windows XP loads only 5.1 and below"
  fi
done

# Output without an import table is not a pass.
printf 'MajorSubsystemVersion\t4\nMinorSubsystemVersion\t0\n' >"$work/empty.txt"
run "$list" --objdump-output "$work/empty.txt"
expect_rc "no import table" 1
expect_line "no import table" "FAILED: $work/empty.txt: no import table found"

run "$list" --objdump-output "$work/missing.txt"
expect_rc "a missing file" 2

# A real program: objdump's own output for an import of GetTickCount64.
if command -v i686-w64-mingw32-gcc >/dev/null; then
  cat >"$work/probe.c" <<'EOF'
#include <windows.h>
int main(void) { return (int)(GetTickCount64() & 1) + (int)(GetTickCount() & 1); }
EOF
  if i686-w64-mingw32-gcc -D_WIN32_WINNT=0x0600 -O1 -o "$work/probe.exe" "$work/probe.c" 2>"$work/cc.txt"; then
    # The list: the program's other imports, as objdump shows them, and GetTickCount.
    objdump -p "$work/probe.exe" |
      awk '/DLL Name:/ { dll = $3; next } /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll, $3, "2000" }' |
      grep -v ' GetTickCount64 ' >"$list"
    grep -q ' GetTickCount ' "$list" || fail "probe: objdump shows no import of GetTickCount"
    run "$list" "$work/probe.exe"
    expect_rc "probe program" 1
    expect_line "probe program" \
      "FAILED: $work/probe.exe imports KERNEL32.dll GetTickCount64, which is not on the allowed list $list"
    [ "$(grep -c '^FAILED' <<<"$out")" -eq 1 ] || fail "probe program: only GetTickCount64 should fail:"$'\n'"$out"
    echo "KERNEL32.dll GetTickCount64 XPSP3" >>"$list"
    run "$list" "$work/probe.exe"
    expect_rc "probe program with its imports allowed" 0
  else
    fail "probe program does not build: $(cat "$work/cc.txt")"
  fi
else
  missing_tool "the probe program (no i686-w64-mingw32-gcc)" partial
fi

finish
