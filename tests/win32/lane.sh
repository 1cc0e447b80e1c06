#!/usr/bin/env bash
# The shipped 32-bit installer where it runs: 32-bit Wine under a 64-bit Windows (WOW64), inside the
# virtual machine of scripts/win32-vm (scripts/test-win32 starts it). What only the 32-bit program
# does is checked here: the 64-bit Windows it reports, the uninstall entry in the 32-bit registry
# view only, the 64-bit event-source program in the native system folder (not the 32-bit one it
# sees as "system32"), Common Files of 32-bit programs for the lock folder and the extracted
# uninstaller, its uninstaller's 32-bit banner, the removal through Wine's list of programs, and the
# i686 build's crash report and library search.
#   lane.sh BUILD_DIR    (BUILD_DIR: the 32-bit build tree as the machine sees it)
# Prints "ok - NAME" or "not ok - NAME: WHY" for each check and a count; exit status 1 when one failed.
# A program that printed nothing and failed died at its start under Wine (about one Wine process in a
# few thousand): it runs once more, and the count at the end names every such second start.
set -uo pipefail
build=$1
# Wine's own error messages stay on (its standard error is kept and shown with a failed check).
export WINEPREFIX=/root/.wine WINEDEBUG=fixme-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY
wine64=/usr/lib/wine/wine64   # Wine's own 64-bit programs (reg, wineboot) are started with it
wineserver=/usr/lib/wine/wineserver
drive_c=$WINEPREFIX/drive_c
downloads=$drive_c/users/root/Downloads
installer='C:\users\root\Downloads\KestoInstaller.exe'
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\HalvernKesto-9.67'
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Halvern Installer'
session_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager'
product_files='Kesto.exe KestoCore.dll KestoDefaults.ini ViDada32.exe uninst.exe'
passed=0
failed=0
restarted=()
wine_errors=$(mktemp)
trap 'rm -f "$wine_errors"' EXIT

ok() { echo "ok - $1"; passed=$((passed + 1)); }
not_ok() { echo "not ok - $1: $2"; failed=$((failed + 1)); }
# check NAME COMMAND...: ok when the command succeeds.
check() {
  local name=$1
  shift
  if "$@"; then ok "$name"; else not_ok "$name" "failed: $*"; fi
}
# run ARGS...: runs the installer (or another Windows program: WINE_PROGRAM) and sets $out (its
# output, line ends as on Linux) and $code (its exit status); Wine's standard error goes to
# $wine_errors. The installer and the crash probe print their banner first, so a run of them that
# failed without a word died at its start: it runs once more. A program that may rightly fail
# without a word (the library probe) is run with WINE_SILENT=1 and never again.
run() {
  local program=${WINE_PROGRAM:-$installer}
  out=$(wine "$program" "$@" 2>"$wine_errors" </dev/null | tr -d '\r')
  code=${PIPESTATUS[0]}
  if [ -z "$out" ] && [ "$code" -ne 0 ] && [ -z "${WINE_SILENT:-}" ]; then
    restarted+=("${program##*\\} $* (exit status $code, no output)")
    out=$(wine "$program" "$@" 2>"$wine_errors" </dev/null | tr -d '\r')
    code=${PIPESTATUS[0]}
  fi
}
has() { grep -qxF -- "$1" <<<"$out"; }
show() {
  printf '%s\n' "--- output (exit status $code):" "$out" "---"
  [ -s "$wine_errors" ] && printf '%s\n' "--- Wine's standard error (its last 40 lines):" "$(tail -n 40 "$wine_errors")" "---"
  true
}
# The machine's two registry views: what a 64-bit program sees, and what a 32-bit one does.
key_exists() { "$wine64" reg query "$1" "/reg:$2" >/dev/null 2>&1 </dev/null; }
reg_value() {
  "$wine64" reg query "$1" "/reg:$3" 2>/dev/null </dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# The machine type of a PE program: 014c (i386) or 8664 (x86-64).
pe_machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j"$pe" -N6 "$1" | awk '{print $3}'
}
same_lines() { [ "$(sort <<<"$1")" == "$(sort <<<"$2")" ]; }

mkdir -p "$downloads"
# Programs run from the machine's own disk: read straight from the shared folder, Wine could see
# part of their code as zeros.
cp "$build/bin/KestoInstaller.exe" "$downloads/"
[ "$(pe_machine "$downloads/KestoInstaller.exe")" == 014c ] || { echo "not ok - the installer is no 32-bit program"; exit 1; }
"$wine64" cmd /c exit 0 </dev/null >/dev/null 2>&1   # starts the prefix's services before the first check

# --- Help and exit codes: the 32-bit program knows it runs on 64-bit Windows.
run -?
if [ "$code" -eq 200 ] && [[ $out == "Installer for Halvern Kesto-9.67-69 - Copyright"* ]] &&
   grep -qE '^Windows version: 10\.0\.[0-9]+ 64-bit$' <<<"$out" && has ' KestoInstaller -installDir=directory'; then
  ok "help: exit 200, banner, 64-bit Windows reported"
else
  not_ok "help" "$(show)"
fi
run -help-codes
if [ "$code" -eq 201 ]; then ok "exit-code help: exit 201"; else not_ok "exit-code help" "$(show)"; fi
run -installDir='C:\K' -acceptEULA -bogus
if [ "$code" -eq 210 ] && has 'Usage error: Unexpected parameter: -bogus.'; then ok "usage error: exit 210"; else not_ok "usage error" "$(show)"; fi
run '-installDir=C:\K'
if [ "$code" -eq 140 ]; then ok "licence not accepted: exit 140"; else not_ok "licence not accepted" "$(show)"; fi

# --- Extraction, with folders and flat (both architectures).
run -extract=y '-installDir=C:\LaneExtract\tree' -acceptEULA
listed=$(cd "$drive_c/LaneExtract/tree" 2>/dev/null && find . -type f | sed 's|^\./||')
if [ "$code" -eq 0 ] && same_lines "$listed" "$(tr ' ' '\n' <<<"$product_files HvEventSource.exe")" &&
   [ "$(pe_machine "$drive_c/LaneExtract/tree/HvEventSource.exe")" == 8664 ] &&
   has 'Halvern Kesto-9.67-69 installation files extracted.'; then
  ok "extraction with folders"
else
  not_ok "extraction with folders" "files: $listed $(show)"
fi
run -extract=flat -target='*' '-installDir=C:\LaneExtract\flat' -acceptEULA
listed=$(cd "$drive_c/LaneExtract/flat" 2>/dev/null && ls)
if [ "$code" -eq 0 ] && grep -qx 'K000_uninst.exe' <<<"$listed" && grep -qx 'K006_HvEventSource.exe' <<<"$listed" &&
   [ "$(wc -l <<<"$listed")" -eq 7 ] && [ "$(pe_machine "$drive_c/LaneExtract/flat/K006_HvEventSource.exe")" == 8664 ]; then
  ok "flat extraction of both architectures"
else
  not_ok "flat extraction" "files: $listed $(show)"
fi

# --- An unattended installation (-force: Wine's made-up access lists fail the directory check).
target='C:\Program Files\KestoLane\Kesto'
target_linux="$drive_c/Program Files/KestoLane/Kesto"
renames_before=$(reg_value "$session_key" PendingFileRenameOperations 64)
run "-installDir=$target" -acceptEULA -force
if [ "$code" -eq 0 ] && has 'Halvern Kesto-9.67-69 installation completed.'; then ok "installation: exit 0"; else not_ok "installation" "$(show)"; fi
listed=$(cd "$target_linux" 2>/dev/null && ls)
check "installation: the product's files in the given folder" same_lines "$listed" "$(tr ' ' '\n' <<<"$product_files")"
check "installation: uninstall entry in the 32-bit registry view" key_exists "$uninstall_key" 32
if key_exists "$uninstall_key" 64; then not_ok "installation: no uninstall entry in the 64-bit view" "there is one"; else ok "installation: no uninstall entry in the 64-bit view"; fi
installed_dir=$(reg_value "$uninstall_key" InstallDir 32)
check "installation: the entry's folder" [ "$installed_dir" == "$target" ]
system32=$drive_c/windows/system32/HvEventSource.exe
if [ -f "$system32" ] && [ "$(pe_machine "$system32")" == 8664 ] && [ ! -e "$drive_c/windows/syswow64/HvEventSource.exe" ]; then
  ok "event source: the 64-bit program in the native system folder, none in the 32-bit one"
else
  not_ok "event source program" "$(ls -l "$drive_c"/windows/{system32,syswow64}/HvEventSource.exe 2>&1)"
fi
message_file=$(reg_value "$source_key" EventMessageFile 64)
check "event source: registered in the 64-bit view" [ -n "$message_file" ]
lock_folder="$drive_c/Program Files (x86)/Common Files/Halvern"
if [ -d "$lock_folder" ] && [ -z "$(ls -A "$lock_folder")" ] && [ ! -e "$drive_c/Program Files/Common Files/Halvern" ]; then
  ok "lock folder: in the 32-bit Common Files, the lock file gone after the run"
else
  not_ok "lock folder" "$(find "$drive_c/Program Files (x86)/Common Files" "$drive_c/Program Files/Common Files" -path '*Halvern*' 2>&1)"
fi
check "installation: the pending renames untouched" [ "$(reg_value "$session_key" PendingFileRenameOperations 64)" == "$renames_before" ]

# --- Removal through Wine's list of installed programs, then a restart (of a fresh installation:
# one made over existing folders leaves them, as it did not create them).
listed=$(wine uninstaller --list 2>/dev/null </dev/null | tr -d '\r')
check "Wine's list shows the installation" grep -qx 'HalvernKesto-9.67|||Halvern Kesto-9.67-69 (remove only)' <<<"$listed"
removal=$(wine uninstaller --remove HalvernKesto-9.67 </dev/null 2>/dev/null | tr -d '\r')
# Wine's uninstaller returns while the product's uninstaller still works: wait until every process
# of the prefix has ended (the server ends after them, saving the registry). The next Wine program
# starts a new session of the prefix, which is a restart: what waits for the restart is checked
# before that, from Linux.
"$wineserver" -w
left=$(cd "$drive_c/Program Files" && find KestoLane 2>/dev/null | sort | tr '\n' ' ')
check "removal: only the running uninstaller waits for the restart" [ "$left" == "KestoLane KestoLane/Kesto KestoLane/Kesto/uninst.exe " ]
renames=$(grep '^"PendingFileRenameOperations"=' "$WINEPREFIX/system.reg")
check "removal: the uninstaller and its folders pending in the native view" \
  grep -qF 'KestoLane\\Kesto\\uninst.exe\0\0\\??\\C:\\Program Files\\KestoLane\\Kesto\0\0\\??\\C:\\Program Files\\KestoLane\0' <<<"$renames"
"$wine64" wineboot -r </dev/null >/dev/null 2>&1
"$wineserver" -w
if [ ! -e "$drive_c/Program Files/KestoLane" ]; then
  ok "removal: nothing left after the restart"
else
  not_ok "removal: nothing left after the restart" "left: $(find "$drive_c/Program Files/KestoLane"); pending before: $renames; the removal printed: $removal"
fi
if key_exists "$uninstall_key" 32 || key_exists "$uninstall_key" 64; then not_ok "removal: entry removed" "still there"; else ok "removal: entry removed"; fi

# --- Installed anew, for the replacements that follow.
run "-installDir=$target" -acceptEULA -force
check "installed again after the removal" [ "$code" -eq 0 ]

# --- The same version again: the payload's uninstaller (32-bit) removes the installation first.
run "-installDir=$target" -acceptEULA -force
if [ "$code" -eq 0 ] && has 'Uninstalling the existing 9.67-69 installation' && has 'Extracting new uninstaller' &&
   has '    C:\Program Files (x86)\Common Files\Halvern' &&
   has 'Halvern Kesto 9.67-69 uninstaller (uninst.exe, 32-bit)' && has 'Halvern Kesto was removed.' &&
   has 'Uninstaller wait completed, exit code 0x0' && has 'Halvern Kesto-9.67-69 installation completed.'; then
  ok "same version again: replaced through the uninstaller extracted into the 32-bit Common Files"
else
  not_ok "same version again" "$(show)"
fi
left=$(find "$lock_folder" -mindepth 1 2>/dev/null)
check "same version again: no extracted uninstaller left in the 32-bit Common Files" [ -z "$left" ]
check "same version again: the entry back in the 32-bit view" [ "$(reg_value "$uninstall_key" InstallDir 32)" == "$target" ]

# --- A registered newer version: its own uninstaller (the installed uninst.exe, read from the 32-bit
# view) is the one chosen. Its folder is checked first, and under Wine every folder is insecure
# (made-up access lists): refused (107) unattended, passed over with -force.
"$wine64" reg add "$uninstall_key" /v Version /d 9.67-70 /f /reg:32 </dev/null >/dev/null 2>&1
refusal="Uninstallation failed: The registered uninstaller \"$target\\uninst.exe\" is not run: its folder is insecure: Access control on existing parent directories allows unauthorized rename access."
run "-installDir=$target" -acceptEULA
if [ "$code" -eq 107 ] && has 'Uninstalling the existing 9.67-70 installation' && has 'Using existing uninstaller' &&
   has "ERROR: $refusal" && [ "$(reg_value "$uninstall_key" Version 32)" == 9.67-70 ]; then
  ok "registered newer version: its uninstaller chosen, its insecure folder refused (107)"
else
  not_ok "registered newer version, unattended" "$(show)"
fi
run "-installDir=$target" -acceptEULA -force
if [ "$code" -eq 0 ] && has "Warning: $refusal" && has 'Halvern Kesto-9.67-69 installation completed.'; then
  ok "registered newer version: passed over with -force"
else
  not_ok "registered newer version, forced" "$(show)"
fi
check "registered newer version: the new entry's version" [ "$(reg_value "$uninstall_key" Version 32)" == 9.67-69 ]

# --- A failing program with the installer's process entry, as an elevated process (every process
# is under Wine): the i686 translator turns the access violation into the report and the exit code,
# and the dump tool beside it writes the dump into the 32-bit Common Files.
crash_folder=$drive_c/LaneCrash
dumps="$drive_c/Program Files (x86)/Common Files/Halvern/CrashDumps"
mkdir -p "$crash_folder"
cp "$build/bin/crash_probe.exe" "$crash_folder/probe-lane.exe"
cp "$build/product/stage/ViDada32.exe" "$crash_folder/ViDada32.exe"
# probe_case ARGUMENT EXIT REASON TEXT...: the run's exit status, its texts in order, one dump of the reason.
probe_case() {
  local argument=$1 exit=$2 reason=$3 text at=0 rest
  shift 3
  rm -rf "$dumps"
  WINE_PROGRAM='C:\LaneCrash\probe-lane.exe' run "$argument"
  rest=$out
  for text in "$@"; do
    [[ $rest == *"$text"* ]] || { not_ok "crash report, $argument" "missing \"$text\" $(show)"; return; }
    rest=${rest#*"$text"}
  done
  local found
  found=$(cd "$dumps" 2>/dev/null && ls)
  if [ "$code" -ne "$exit" ]; then
    not_ok "crash report, $argument" "exit status $code, not $exit $(show)"
  elif [ "$(wc -l <<<"$found")" -ne 1 ] || [[ $found != probe-lane.exe.*."$reason".dmp ]] ||
       [ "$(head -c 4 "$dumps/$found")" != MDMP ] || ! tr -d '\0' <"$dumps/$found" | grep -qa "HvDump -reason=$reason -pid="; then
    not_ok "crash report, $argument" "dumps: $found"
  else
    ok "crash report, $argument: exit $exit, the report, one dump (reason $reason)"
  fi
}
probe_case read-0x10 150 201 "Installer for Halvern Kesto-" "Structured exception in module 'C:\\LaneCrash\\probe-lane.exe'" \
  "exception code: 0xC0000005, PID " "call stack:" "ERROR: std::exception caught: Null pointer read"
# 32-bit Wine ends a process whose stack overflowed with the exception's code, as Windows does
# (0xC00000FD; Linux keeps its lowest byte); 64-bit Wine ends it with 0.
probe_case stack-overflow 253 103 "Structured exception in module '" "exception code: 0xC00000FD"

# --- Libraries planted beside the installer under the names of system libraries are never loaded.
# Wine takes a library from the program's folder first only when told to (its per-program library
# settings); two controls keep the check honest: a load by name must take the planted copy, and a
# library that Wine loads before any program code runs is not counted against the installer.
planted=$downloads/planted
mkdir -p "$planted"
cp "$downloads/KestoInstaller.exe" "$build/bin/dll_probe.exe" "$planted/"
libraries="version uxtheme bcrypt cryptbase dbghelp msftedit userenv propsys dwmapi comctl32 ktmw32 rstrtmgr netapi32"
for library in $libraries; do
  cp "$build/bin/planted_marker.dll" "$planted/$library.dll"
  for program in KestoInstaller.exe dll_probe.exe; do
    "$wine64" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\DllOverrides" /v "$library" /d native,builtin /f \
      </dev/null >/dev/null 2>&1
  done
done
not_taken=''
for library in $libraries; do
  WINE_SILENT=1 WINE_PROGRAM='C:\users\root\Downloads\planted\dll_probe.exe' run "$library.dll"
  [ -e "$planted/$library.dll.loaded" ] || not_taken+=" $library"
  rm -f "$planted/$library.dll.loaded"
done
check "planted libraries: a load by name takes each planted copy (control)" [ -z "$not_taken" ]
WINE_SILENT=1 WINE_PROGRAM='C:\users\root\Downloads\planted\dll_probe.exe' run
preloaded=$(cd "$planted" && ls -- *.dll.loaded 2>/dev/null | sed 's/\.dll\.loaded$//' | tr '\n' ' ')
rm -f "$planted"/*.dll.loaded
planted_installer='C:\users\root\Downloads\planted\KestoInstaller.exe'
for scenario in "-? 200" "-extract=y -installDir=C:\\LanePlanted\\tree -acceptEULA 0" \
                "-installDir=C:\\LanePlanted\\Kesto -acceptEULA -force 0"; do
  expected=${scenario##* }
  read -r -a arguments <<<"${scenario% *}"
  WINE_PROGRAM=$planted_installer run "${arguments[@]}"
  loaded=''
  for library in $libraries; do
    [[ " $preloaded " == *" $library "* ]] && continue
    [ -e "$planted/$library.dll.loaded" ] && loaded+=" $library"
  done
  rm -f "$planted"/*.dll.loaded
  if [ -z "$loaded" ] && [ "$code" -eq "$expected" ]; then
    ok "planted libraries: none loaded by the installer (${arguments[0]}; exit $expected)${preloaded:+; loaded by Wine itself, not counted: $preloaded}"
  else
    not_ok "planted libraries, ${arguments[0]}" "loaded:${loaded:- none} $(show)"
  fi
done

second_starts=''
if [ ${#restarted[@]} -gt 0 ]; then
  second_starts="; started again after a Wine start crash: $(printf '%s; ' "${restarted[@]}")"
  second_starts=${second_starts%; }
fi
echo "win32 lane: $((passed + failed)) checks, $passed passed, $failed failed$second_starts"
[ "$failed" -eq 0 ]
