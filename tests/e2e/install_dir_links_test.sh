#!/usr/bin/env bash
# The installation directory and links, with links planted as the attacker plants them: Unix
# symbolic links inside the prefix's drive_c, which Windows programs see as links (reparse points
# that lead elsewhere). A directory that is a link is refused with 108 even with "-force", and what
# it leads to stays untouched; a link among the parents is followed, and the installation goes to
# (and is registered at) where it leads. Folders of the system are refused as well, before
# anything is written.
#   install_dir_links_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
top=$2
drive_c=$build/wine/prefix/drive_c
status=0

# Output with CR removed; the exit status of the installer in $rc (low 8 bits: 108 stays 108).
run() {
  rc=0
  "$top/harness/wine-run" --wine-dir "$build/wine" "$build/bin/KestoInstaller.exe" "$@" >"$scratch/out" 2>/dev/null || rc=$?
  out=$(tr -d '\r' <"$scratch/out")
}
scratch=$(mktemp -d)
wine() { "$top/harness/wine-run" --wine-dir "$build/wine" "$@" 2>/dev/null | tr -d '\r'; }
fail() {
  echo "FAILED: $*"
  status=1
}
expect_line() {
  if grep -qxF -- "$1" <<<"$out"; then echo "ok: $2"; else fail "$2: no line '$1' in:"$'\n'"$out"; fi
}
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\HalvernKesto-9.67'
tree() { (cd "$1" && find . -printf '%p %s %m\n' | sort | md5sum); }

cleanup() {
  rm -rf "$drive_c/KestoLinks"
  wine reg delete "$key" /f >/dev/null || true
}
trap 'cleanup; rm -rf "$scratch"' EXIT
trap 'echo "FAILED: the command on line $LINENO failed"' ERR
cleanup
mkdir -p "$drive_c/KestoLinks/Victim"
echo "the victim's own file" >"$drive_c/KestoLinks/Victim/precious.txt"

# 1. The directory itself a link to a victim folder: refused, the victim byte for byte as it was.
ln -s "$drive_c/KestoLinks/Victim" "$drive_c/KestoLinks/Kesto"
before=$(tree "$drive_c/KestoLinks/Victim")
run '-installDir=C:\KestoLinks\Kesto' -acceptEULA -force
[ "$rc" = 108 ] || fail "a linked directory ended with $rc, not 108"
expect_line 'ERROR: Installation directory is insecure: "C:\KestoLinks\Kesto" is a link to "C:\KestoLinks\Victim"; the installation would take over what it leads to.' \
  "the linked directory is named with its target"
[ "$(tree "$drive_c/KestoLinks/Victim")" = "$before" ] && echo "ok: the victim is untouched" || fail "the victim changed"
if wine reg query "$key" >/dev/null; then fail "an uninstall entry was written"; else echo "ok: no uninstall entry"; fi
grep -q 'Installing Halvern event source' <<<"$out" && fail "the run went on after the refusal"
rm "$drive_c/KestoLinks/Kesto"

# 2. A parent is a link: the installation goes where it leads, and is registered there.
mkdir -p "$drive_c/KestoLinks/Real"
ln -s "$drive_c/KestoLinks/Real" "$drive_c/KestoLinks/Apps"
run '-installDir=C:\KestoLinks\Apps\Kesto' -acceptEULA -force
[ "$rc" = 0 ] || fail "the installation through a link ended with $rc"
expect_line 'The installation directory'"'"'s path leads through the link "C:\KestoLinks\Apps": the installation goes to "C:\KestoLinks\Real\Kesto"' \
  "the final path is printed"
[ -f "$drive_c/KestoLinks/Real/Kesto/Kesto.exe" ] && echo "ok: the files are where the link leads" || fail "no Kesto.exe in Real"
installdir=$(wine reg query "$key" /v InstallDir | awk -F'REG_SZ' '/InstallDir/ {gsub(/^[ \t]+/, "", $2); print $2}')
[ "$installdir" = 'C:\KestoLinks\Real\Kesto' ] && echo "ok: registered at the final path" || fail "registered at '$installdir'"
wine "$drive_c/KestoLinks/Real/Kesto/uninst.exe" HalvernKesto-9.67 >/dev/null || true
wine reg delete "$key" /f >/dev/null || true

# 3. Folders of the system: refused before anything is written, also with "-force".
for directory in 'C:\' 'C:\windows'; do
  before=$(wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' | md5sum)
  run "-installDir=$directory" -acceptEULA -force
  [ "$rc" = 108 ] || fail "$directory ended with $rc, not 108"
  grep -q '^ERROR: Installation directory is insecure: ".*" is the .*; the installation would take it over\.$' <<<"$out" \
    && echo "ok: $directory refused" || fail "$directory: no refusal in:"$'\n'"$out"
  grep -q 'Installing Halvern event source\|Creating directory\|Securing existing' <<<"$out" && fail "$directory: the run went on"
  [ "$(wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' | md5sum)" = "$before" ] \
    || fail "$directory: the Uninstall key changed"
done
exit $status
