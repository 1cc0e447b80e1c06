#!/usr/bin/env bash
# The Event Log entries of real runs of the installer. Wine keeps no Event Log: with
# WINEDEBUG=+eventlog it prints each entry's text on the process's own standard error
# ("trace:eventlog" for information, "err:eventlog" for errors), out of reach of a Windows parent,
# so this check runs the installer from Linux.
#   event_log_entries_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
top=$2
work=$(mktemp -d)
drive_c=$build/wine/prefix/drive_c
# The folders the runs made go again, whatever happened.
trap 'rm -rf "$work" "$drive_c/KestoEntries" "$drive_c/Logs"' EXIT
trap 'echo "FAILED: the command on line $LINENO failed"' ERR
status=0

# entries ARGS...: the installer's entries, one a line, without Wine's thread prefix.
entries() {
  # The installer's own exit status is not what is checked here.
  WINEDEBUG=+eventlog "$top/harness/wine-run" --wine-dir "$build/wine" "$build/bin/KestoInstaller.exe" "$@" \
    >"$work/out" 2>"$work/err" || true
  grep -o ':eventlog:ReportEventW .*' "$work/err" | sed 's/^://' || true
}

check() {
  local name=$1 expected=$2 actual=$3
  if [ "$expected" == "$actual" ]; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    echo "--- expected"; printf '%s\n' "$expected"
    echo "--- actual"; printf '%s\n' "$actual"
    echo "--- standard output"; tr -d '\r' <"$work/out"
    status=1
  fi
}

# An installation that the security check of the directory ends (Wine reports its own drive as
# open to its user): the start entry, then the end entry with the exit code and the log directory
# (the check printed its own message, so the entry has no error text).
check "installation that fails" \
  "eventlog:ReportEventW L\"Halvern Kesto-9.67-69 installation started.\\n\\nLog file directory:\\nC:\\\\Logs\\\\Kesto\"
eventlog:ReportEventW L\"Halvern Kesto-9.67-69 installation failed, exit code: 108.\\n\\nFor more details, see log file in directory:\\nC:\\\\Logs\\\\Kesto\"" \
  "$(entries '-installDir=C:\KestoEntries' -acceptEULA '-logDirPath=C:\Logs\Kesto')"

# A completed installation, without a log directory; the product is removed again afterwards (and
# what its uninstaller leaves for the next restart goes with a restart of the prefix).
check "installation that completes" \
  "eventlog:ReportEventW L\"Halvern Kesto-9.67-69 installation started.\"
eventlog:ReportEventW L\"Halvern Kesto-9.67-69 installation completed.\"" \
  "$(entries '-installDir=C:\KestoEntries' -acceptEULA -force)"
"$top/harness/wine-run" --wine-dir "$build/wine" uninstaller --remove HalvernKesto-9.67 >/dev/null 2>&1 || true
"$top/harness/wine-run" --wine-dir "$build/wine" wineboot -r >/dev/null 2>&1 || true

# A run that ends before the installation (a usage error) and an extraction report nothing.
check "usage error" "" "$(entries -bogus)"
check "extraction" "" "$(entries -extract=flat '-installDir=C:\KestoEntries\Flat' -acceptEULA)"

exit $status
