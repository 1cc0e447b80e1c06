#!/usr/bin/env bash
# The installer a build made is signed and verifies under the build's root certificate; a copy with
# one byte of its payload changed (the middle of the file) fails the verification.
#   installer_signature_test.sh INSTALLER CA
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-signatures
# shellcheck source=script_test_lib.sh
source "$top/tests/scripts/script_test_lib.sh"
installer=$1 root=$2

command -v osslsigncode >/dev/null || missing_tool "osslsigncode is not installed"

expect 0 "ok: $installer: signed by " "$root" "$installer"
cp "$installer" "$work/KestoInstaller.exe"
size=$(stat -c %s "$work/KestoInstaller.exe")
middle=$((size / 2))
byte=$(od -An -tu1 -j "$middle" -N1 "$work/KestoInstaller.exe" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte ^ 1) & 255)))" | dd of="$work/KestoInstaller.exe" bs=1 seek="$middle" conv=notrunc 2>/dev/null
cmp -s "$installer" "$work/KestoInstaller.exe" && fail "the byte was not changed"
expect 1 "FAILED: $work/KestoInstaller.exe was changed after it was signed" "$root" "$work/KestoInstaller.exe"

finish
