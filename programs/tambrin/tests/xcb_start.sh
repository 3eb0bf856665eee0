#!/usr/bin/env bash
# `Tambrin` on a real X server (Xvfb, the xcb platform): the program starts with no song,
# shows its main window, whose fixed size offers no maximizing (fixed_window_hints.sh),
# and keeps running until it is ended. Run under tools/with_xvfb, which gives it its X
# server (or skips it where none can start).
set -u
tambrin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Its ini beside it, as installed; no taskbar icon.
cp "$tambrin" "$work/Tambrin"
printf '[Movement]\nTaskbarIcon=0\n' >"$work/Tambrin.ini"

cd "$work"
QT_QPA_PLATFORM=xcb ./Tambrin >"$work/out.log" 2>&1 &
tambrin_pid=$!
# Up to a minute for the window: a machine loaded by other builds starts programs slowly.
# The main window is the one of the program's class; Qt's helper windows have none.
window=""
for _ in $(seq 600); do
  sleep 0.1
  kill -0 $tambrin_pid 2>/dev/null || break
  window=$(xwininfo -root -tree 2>/dev/null | grep -F '("Tambrin" "Tambrin")' | awk '{print $1; exit}')
  [ -n "$window" ] && break
done
hints=0
if [ -n "$window" ]; then
  "$(dirname "$0")/../../common/tests/fixed_window_hints.sh" "$window" || hints=1
fi
alive=0
kill -0 $tambrin_pid 2>/dev/null && alive=1
kill $tambrin_pid 2>/dev/null
wait $tambrin_pid 2>/dev/null
cat "$work/out.log"
[ $alive -eq 1 ] || { echo "Tambrin ended by itself" >&2; exit 1; }
[ -n "$window" ] || { echo "no main window of Tambrin" >&2; exit 1; }
[ $hints -eq 0 ] || { echo "the window's hints let it be maximized or resized" >&2; exit 1; }
exit 0
