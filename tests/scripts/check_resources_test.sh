#!/usr/bin/env bash
# Tests of scripts/check-resources on small programs built for the test with the 64-bit MinGW
# compiler: one with the installer's resource script (and a dialog 103) passes; one whose manifest
# lacks the long-path setting, with an icon of one size and without the version resource, fails
# and names exactly those findings.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-resources
# shellcheck source=script_test_lib.sh
source "$top/tests/scripts/script_test_lib.sh"

if ! command -v x86_64-w64-mingw32-windres >/dev/null || ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
  missing_tool "the 64-bit MinGW compiler is not installed"
fi

printf 'int main(void) { return 0; }\n' >"$work/main.c"
printf '103 DIALOGEX 0, 0, 100, 50\nBEGIN\nEND\n' >"$work/dialog.rc"

# Builds $work/$1.exe from the resource scripts that follow (compiled with src/driver as include
# directory, where the installer's resources lie).
build() {
  local name=$1
  shift
  local objects=()
  for rc in "$@"; do
    local object=$work/$name-$(basename "$rc").o
    x86_64-w64-mingw32-windres -I "$top/src/driver" -I "$(dirname "$rc")" "$rc" -O coff -o "$object" || return 1
    objects+=("$object")
  done
  x86_64-w64-mingw32-gcc -o "$work/$name.exe" "$work/main.c" "${objects[@]}"
}

build complete "$top/src/driver/KestoInstaller.rc" "$work/dialog.rc" || fail "building the complete program"
out=$("$check" "$work/complete.exe" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || fail "complete program: exit code $rc; output:"$'\n'"$out"

# The same script without the version block, with a one-size icon 102 and a manifest without
# the long-path setting.
sed -e '/^VS_VERSION_INFO/,$d' -e 's|"resources/kesto_small.ico"|"one.ico"|' \
  -e 's|"KestoInstaller.manifest"|"short.manifest"|' "$top/src/driver/KestoInstaller.rc" >"$work/lacking.rc"
grep -v longPathAware "$top/src/driver/KestoInstaller.manifest" >"$work/short.manifest"
python3 - "$top/src/driver/resources/kesto_small.ico" "$work/one.ico" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
width, height, colors, reserved, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6)
entry = struct.pack("<BBBBHHII", width, height, colors, reserved, planes, bits, size, 6 + 16)
open(sys.argv[2], "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + data[offset:offset + size])
PY
build lacking "$work/lacking.rc" "$work/dialog.rc" || fail "building the lacking program"
out=$("$check" "$work/lacking.exe" 2>&1)
rc=$?
[ "$rc" -eq 1 ] || fail "lacking program: exit code $rc, expected 1; output:"$'\n'"$out"
failed=$(grep '^FAILED' <<<"$out")
expected="FAILED: lacking.exe: manifest: long paths
FAILED: lacking.exe: has a version resource
FAILED: lacking.exe: icon 102 at 16, 32 and 48 pixels (found [16])"
[ "$failed" = "$expected" ] || fail "lacking program: the failed checks are"$'\n'"$failed"$'\n'"expected"$'\n'"$expected"

finish
