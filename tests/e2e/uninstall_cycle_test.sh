#!/usr/bin/env bash
# The installed product as Windows' own list of installed programs sees it: Wine's "uninstaller"
# (a client this project did not write) lists the installation and removes it through its
# uninstall entry; after a restart of the prefix nothing of it is left.
#   uninstall_cycle_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
top=$2
drive_c=$build/wine/prefix/drive_c
status=0
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\HalvernKesto-9.67'
# Nothing of the run stays in the prefix, whatever happened.
cleanup() {
  rm -rf "$drive_c/KestoCycle"
  "$top/harness/wine-run" --wine-dir "$build/wine" reg delete "$key" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'echo "FAILED: the command on line $LINENO failed"' ERR

wine() { "$top/harness/wine-run" --wine-dir "$build/wine" "$@" 2>/dev/null | tr -d '\r'; }
fail() {
  echo "FAILED: $*"
  status=1
}

wine "$build/bin/KestoInstaller.exe" '-installDir=C:\KestoCycle\Kesto' -acceptEULA -force >/dev/null
[ -f "$drive_c/KestoCycle/Kesto/Kesto.exe" ] || fail "the installation wrote no Kesto.exe"

listed=$(wine uninstaller --list || true)
if grep -qx 'HalvernKesto-9.67|||Halvern Kesto-9.67-69 (remove only)' <<<"$listed"; then
  echo "ok: listed"
else
  fail "not listed: $listed"
fi

removal=$(wine uninstaller --remove HalvernKesto-9.67 || true)
echo "$removal"
left=$(cd "$drive_c" && find KestoCycle 2>/dev/null | sort | tr '\n' ' ' || true)
# Only the running uninstaller itself and its directories wait for the restart.
[ "$left" == "KestoCycle KestoCycle/Kesto KestoCycle/Kesto/uninst.exe " ] || fail "left after the removal: $left"
if wine reg query "$key" >/dev/null; then fail "the uninstall entry is still there"; else echo "ok: entry removed"; fi

wine wineboot -r >/dev/null
# The restart has carried out the pending deletions when wineboot returns; the server settles.
"$top/harness/wine-run" --wine-dir "$build/wine" cmd /c exit 0 >/dev/null 2>&1 || true
if [ -e "$drive_c/KestoCycle" ]; then
  fail "left after the restart: $(cd "$drive_c" && find KestoCycle | tr '\n' ' ')"
else
  echo "ok: nothing left after the restart"
fi
exit $status
