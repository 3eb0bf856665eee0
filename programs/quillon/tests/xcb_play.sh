#!/usr/bin/env bash
# `Quillon song.mid` on a real X server (Xvfb, the xcb platform): the program starts, plays
# the song on the null wave device and keeps running until it is ended. Run under
# tools/with_xvfb, which gives it its X server (or skips it where none can start).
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
shown=0
for _ in $(seq 60); do
  sleep 0.1
  kill -0 $quillon_pid 2>/dev/null || break
  if command -v xwininfo >/dev/null; then
    xwininfo -root -tree 2>/dev/null | grep -q "$name" && { shown=1; break; }
  fi
done
sleep 1
alive=0
kill -0 $quillon_pid 2>/dev/null && alive=1
kill $quillon_pid 2>/dev/null
wait $quillon_pid 2>/dev/null
cat "$work/out.log"
[ $alive -eq 1 ] || { echo "Quillon ended by itself" >&2; exit 1; }
# The title names the song once it is the current entry of the play list.
if command -v xwininfo >/dev/null && [ $shown -ne 1 ]; then
  echo "no window titled with $name" >&2
  exit 1
fi
exit 0
