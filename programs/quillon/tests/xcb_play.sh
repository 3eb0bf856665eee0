#!/usr/bin/env bash
# `Quillon song.mid` on a real X server (Xvfb, the xcb platform): the program starts, plays
# the song on the null wave device and keeps running until it is ended, and its window
# of a fixed size offers no maximizing (fixed_window_hints.sh). Run under tools/with_xvfb,
# which gives it its X server (or skips it where none can start).
set -u
quillon=$1
song=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$quillon" "$work/Quillon"
cp "$(dirname "$quillon")/Quillon.cfg" "$work/Quillon.cfg"

cd "$work"
QT_QPA_PLATFORM=xcb VELMO_NULL_WAVE=1 ./Quillon "$song" >"$work/out.log" 2>&1 &
quillon_pid=$!
name=$(basename "$song")
# Up to a minute for the window: a machine loaded by other builds starts programs slowly.
window=""
for _ in $(seq 600); do
  sleep 0.1
  kill -0 $quillon_pid 2>/dev/null || break
  window=$(xwininfo -root -tree 2>/dev/null | grep -F "$name" | awk '{print $1; exit}')
  [ -n "$window" ] && break
done
hints=0
if [ -n "$window" ]; then
  "$(dirname "$0")/../../common/tests/fixed_window_hints.sh" "$window" || hints=1
fi
sleep 1
alive=0
kill -0 $quillon_pid 2>/dev/null && alive=1
kill $quillon_pid 2>/dev/null
wait $quillon_pid 2>/dev/null
cat "$work/out.log"
[ $alive -eq 1 ] || { echo "Quillon ended by itself" >&2; exit 1; }
# The title names the song once it is the current entry of the play list.
[ -n "$window" ] || { echo "no window titled with $name" >&2; exit 1; }
[ $hints -eq 0 ] || { echo "the window's hints let it be maximized or resized" >&2; exit 1; }
exit 0
