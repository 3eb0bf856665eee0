#!/usr/bin/env bash
# Every windowed program started where no display can be opened says so and ends with 1,
# instead of Qt's abort: with DISPLAY unset, and with a display that does not exist.
set -u
bin=$1
failed=0
for program in Corvane Quillon Tambrin Harbel; do
  for display in "" ":9999"; do
    err=$(mktemp)
    if [ -z "$display" ]; then
      env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$bin/$program" 2>"$err" >/dev/null
    else
      env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" timeout 30 "$bin/$program" 2>"$err" >/dev/null
    fi
    status=$?
    if [ "$status" -ne 1 ] || ! grep -q "^$program: no display" "$err"; then
      echo "$program with DISPLAY='$display': status $status, said:"
      cat "$err"
      failed=1
    fi
    rm -f "$err"
  done
done
[ "$failed" -eq 0 ] && echo "every program refused to start without a display"
exit "$failed"
