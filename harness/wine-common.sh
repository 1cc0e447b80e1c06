# Shared by the Wine harness scripts: where Wine lives and how a build's private prefix is made.
# A build tree's Wine folder holds "template" (made once with wineboot, set to report Windows 10 and
# to leave windows unmanaged)
# and "prefix" (a copy of the template that the programs run in). Nothing here touches ~/.wine.

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installation prompts while the prefix is made.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# kesto_wine_template DIR: makes DIR/template once (serialised across processes by a lock file).
kesto_wine_template() {
  local dir=$1
  mkdir -p "$dir"
  (
    flock 9
    if [ ! -f "$dir/template/.ready-3" ]; then
      rm -rf "$dir/template"
      mkdir -p "$dir/template"
      (
        export WINEPREFIX=$dir/template
        unset DISPLAY
        "$WINE64" wineboot -i </dev/null >/dev/null 2>&1
        "$WINE64" winecfg -v win10 </dev/null >/dev/null 2>&1
        # Xvfb runs no window manager: windows unmanaged by one close at once instead of after
        # Wine's two-second wait for a window manager that never answers.
        "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
        # No debugger takes over a program that fails with an unhandled exception: it ends with the
        # exception's code, as on a Windows machine without one (Wine would start its own debugger,
        # which keeps the program's output pipes open). The named debugger does not exist.
        "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
          /d 'no-debugger-installed.exe %ld %ld' /f </dev/null >/dev/null 2>&1
        "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f \
          </dev/null >/dev/null 2>&1
        # Window frames draw their caption buttons with Marlett; without it they show letters.
        if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
          cp /usr/share/wine/fonts/marlett.ttf "$dir/template/drive_c/windows/Fonts/"
        fi
        "$WINESERVER" -w
      )
      touch "$dir/template/.ready-3"
    fi
  ) 9>"$dir/.lock"
}

# kesto_wine_prefix DIR [fresh]: makes sure DIR/prefix exists; with "fresh", copies it anew.
kesto_wine_prefix() {
  local dir=$1 fresh=${2:-}
  kesto_wine_template "$dir"
  (
    flock 9
    if [ -n "$fresh" ] || [ ! -f "$dir/prefix/.ready-3" ]; then
      if [ -d "$dir/prefix" ]; then
        WINEPREFIX=$dir/prefix "$WINESERVER" -k 2>/dev/null || true
        rm -rf "$dir/prefix"
      fi
      cp -a "$dir/template" "$dir/prefix"
    fi
  ) 9>"$dir/.lock"
}

# kesto_wine_server DIR [SECONDS]: starts a persistent wineserver for DIR/prefix with all standard
# streams on /dev/null, so that readers of a program's output pipe never wait for the server.
# A server that already serves the prefix is left alone (the new one exits at once).
# The first program of a session also starts Wine's own services (services.exe, explorer.exe,
# winedevice.exe), which live as long as the server and inherit that program's standard streams;
# starting them here, on /dev/null, keeps them off the pipes of the programs that follow.
kesto_wine_server() {
  local dir=$1 persist=${2:-}
  if WINEPREFIX=$dir/prefix "$WINESERVER" -p$persist </dev/null >/dev/null 2>&1; then
    WINEPREFIX=$dir/prefix "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
}

# kesto_small_drive DIR: drive S: of the prefix is a tmpfs of 640 KB at DIR/small-drive, for the
# tests of a full disk. Only where this user may mount one (root); elsewhere S: is missing and
# those tests say they were skipped. kesto_small_drive_off DIR unmounts it.
kesto_small_drive() {
  local dir=$1 mount_point=$1/small-drive
  kesto_small_drive_off "$dir"
  mkdir -p "$mount_point"
  if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=640k,mode=0777 kesto-small-drive "$mount_point" 2>/dev/null; then
    ln -sfn "$mount_point" "$dir/prefix/dosdevices/s:"
  else
    rm -f "$dir/prefix/dosdevices/s:"
  fi
}
kesto_small_drive_off() {
  local mount_point=$1/small-drive
  if mountpoint -q "$mount_point" 2>/dev/null; then umount "$mount_point" 2>/dev/null || umount -l "$mount_point" || true; fi
}
