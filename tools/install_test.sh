#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as a packager's user would:
# install_test.sh build-dir song.mid desktop-file-validate source-dir
# Every deliverable is there, each desktop entry is valid, and the installed programs start
# from the prefix alone and find their configuration and their help there.
set -euo pipefail
build=$1 song=$2 validate=$3 source=$4
prefix=$(mktemp -d)
server_pids=()
cleanup() {
  # A driver server that the installed Tambrin started and that outlived the test.
  for pid in $(pgrep -x Harbel 2> /dev/null || true); do
    [ "$(readlink "/proc/$pid/exe" 2> /dev/null || true)" = "$prefix/bin/Harbel" ] && kill -KILL "$pid" 2> /dev/null
  done
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/Corvane bin/Tambrin bin/Quillon bin/Harbel bin/Kestrim bin/Ondrel \
         bin/libMirello.so bin/libMirelloConfig.so bin/libTovet.so bin/libSabrel.so \
         share/velmo/Sonvel.cfg share/velmo/Quillon.cfg \
         share/velmo/helpcorvane/index.htm share/velmo/helpmirello/index.htm share/velmo/helpharbel/index.htm \
         share/velmo/helpkestrim/index.htm share/velmo/helpondrel/index.htm; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done

# A desktop entry and icons for each windowed program.
[ -n "$validate" ] || fail "desktop-file-validate is missing (tools/setup installs it)"
for name in corvane tambrin quillon harbel kestrim ondrel; do
  desktop=$prefix/share/applications/$name.desktop
  [ -e "$desktop" ] || fail "$name.desktop is not installed"
  for size in 16 32 48 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$name.png
    [ -s "$icon" ] || fail "the ${size}x${size} icon of $name is not installed"
  done
  "$validate" "$desktop" || fail "the desktop entry $name.desktop is not valid"
  grep -qx "Icon=$name" "$desktop" || fail "$name.desktop names another icon"
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$program" ] || fail "$name.desktop starts $program, which is not installed"
done
for name in corvane tambrin quillon; do
  desktop=$prefix/share/applications/$name.desktop
  grep -q '^Exec=[A-Za-z]* %F$' "$desktop" || fail "$name.desktop does not open files"
  grep -q '^MimeType=.*audio/midi;' "$desktop" || fail "$name.desktop does not take MIDI files"
done

work=$(mktemp -d -p "$prefix")
cp "$song" "$work/song.mid"
export XDG_CONFIG_HOME="$work/config" VELMO_NULL_WAVE=1
# The installed driver's objects are this test's own: no other server is taken for it.
export VELMO_DRIVER_OBJECT_SUFFIX="_install_test$$"

# The installed Corvane finds the installed configuration, with nothing of the build tree
# beside it; its ini goes to a scratch config folder if bin is not writable.
(cd "$work" && "$prefix/bin/Corvane" -c song.mid song.wav 2> "$work/err") ||
  fail "the installed Corvane did not render: $(cat "$work/err")"
grep -q "ファイルオープンエラー\|読み込みに失敗" "$work/err" && fail "$(cat "$work/err")"
size=$(stat -c %s "$work/song.wav")
[ "$size" -gt 100000 ] || fail "song.wav holds $size bytes"

# The window started; the session's end (SIGTERM) stops it cleanly with exit status 0.
# What the running program had mapped is kept in $mapped. The program has its window once
# it has loaded the library named (the platform's plugin, or what it loads after that);
# a loaded machine may take long to get there.
ends_cleanly() {  # program library [song]
  local program=$1 library=$2
  shift 2
  (cd "$work" && QT_QPA_PLATFORM=offscreen exec "$prefix/bin/$program" "$@" 2> "$work/$program-err") &
  local pid=$!
  for _ in $(seq 600); do
    grep -q "/$library\$" "/proc/$pid/maps" 2> /dev/null && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  sleep 3
  mapped=$(grep -o '/[^ ]*$' "/proc/$pid/maps" 2> /dev/null | sort -u || true)
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$program ended with status $status at the session's end: $(cat "$work/$program-err")"
}
# Corvane with the song keeps it in the recent files of its ini.
ends_cleanly Corvane libqoffscreen.so song.mid
ini=$(find "$prefix/bin" "$work/config" -name Corvane.ini 2> /dev/null | head -n 1 || true)
[ -n "$ini" ] || fail "no Corvane.ini was written"
grep -qx "File1=$work/song.mid" "$ini" || fail "the song is not in the recent files of $ini: $(cat "$ini")"
# Tambrin plays through the driver: it found the installed driver library.
ends_cleanly Tambrin libMirello.so
echo "$mapped" | grep -qx "$prefix/bin/libMirello.so" || fail "Tambrin did not load the installed driver"
# Kestrim with a patch of the freepats set when it is there, else empty.
piano=/usr/share/midi/freepats/Tone_000/000_Acoustic_Grand_Piano.pat
if [ -e "$piano" ]; then ends_cleanly Kestrim libqoffscreen.so "$piano"; else ends_cleanly Kestrim libqoffscreen.so; fi
# Ondrel loads the installed configuration and keeps its settings in its ini.
ends_cleanly Ondrel libqoffscreen.so
ini=$(find "$prefix/bin" "$work/config" -name Ondrel.ini 2> /dev/null | head -n 1 || true)
[ -n "$ini" ] || fail "no Ondrel.ini was written"
grep -q '^WindowSplitter=' "$ini" || fail "Ondrel did not keep its window in $ini: $(cat "$ini")"
grep -q "ファイルオープンエラー\|読み込みに失敗" "$work/Ondrel-err" && fail "Ondrel: $(cat "$work/Ondrel-err")"

# On an X server of its own: each program's help command opens its installed pages (the
# browser is a stand-in that writes down what it was given), and Quillon names the song in
# its title with no message in front, which it shows when its configuration is missing.
cat > "$work/xdg-open" << 'OPEN'
#!/bin/sh
echo "$1" >> "$OPENED"
OPEN
chmod +x "$work/xdg-open"
cat > "$work/on_x.sh" << 'ONX'
#!/usr/bin/env bash
set -u
prefix=$1 work=$2
fail() { echo "install test: $*" >&2; exit 1; }
export PATH="$work:$PATH" QT_QPA_PLATFORM=xcb
cd "$work"
start() {  # program [song]: the program's pid in $pid once its window shows (up to a minute)
  "$prefix/bin/$1" "${@:2}" 2> "$work/$1-x-err" &
  pid=$!
  window=""
  for _ in $(seq 600); do
    window=$(xdotool search --pid "$pid" --onlyvisible 2> /dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "$1 showed no window: $(cat "$work/$1-x-err")"
  sleep 1
}
stop() {
  kill -TERM "$pid" 2> /dev/null
  for _ in $(seq 100); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
}
for program in Corvane:helpcorvane Tambrin:helpmirello Ondrel:helpondrel; do
  name=${program%%:*} folder=${program#*:}
  export OPENED="$work/$name-opened"
  start "$name"
  xdotool windowfocus --sync "$window" key F1
  for _ in $(seq 300); do [ -s "$OPENED" ] && break; sleep 0.1; done
  stop
  page=$(cat "$OPENED" 2> /dev/null || true)
  [ "$page" = "$prefix/share/velmo/$folder/index.htm" ] || fail "$name's help opened '$page'"
done
start Quillon song.mid
# The title names the song once the play list has made it the current entry.
for _ in $(seq 300); do
  titles=$(xdotool search --pid "$pid" --onlyvisible --name . getwindowname %@ 2> /dev/null || true)
  echo "$titles" | grep -qx "song.mid" && break
  sleep 0.1
done
stop
echo "$titles" | grep -qx "song.mid" || fail "Quillon's title does not name the song: $titles"
[ "$(echo "$titles" | grep -c .)" -eq 1 ] || fail "Quillon showed a message: $titles"
exit 0
ONX
status=0
"$source/tools/with_xvfb" bash "$work/on_x.sh" "$prefix" "$work" || status=$?
if [ "$status" -eq 77 ]; then
  echo "install test: no X server, so the help commands and Quillon's window were not tried"
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi
echo "install test: installed, rendered $size bytes, ended cleanly at the session's end, help and configuration found"
