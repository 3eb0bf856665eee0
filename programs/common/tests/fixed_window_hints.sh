#!/usr/bin/env bash
# fixed_window_hints.sh WINDOW: checks what a main window of a fixed size tells the window
# manager through its X properties (read with xprop): its size hints give a minimum size
# equal to its maximum size, and its Motif hints name neither a maximize function nor a
# maximize button. Without them a window manager offers to maximize or resize a window
# whose layout cannot follow. Prints what it found; exits 1 when a hint is wrong.
set -u
window=$1
hints=$(xprop -id "$window" WM_NORMAL_HINTS _MOTIF_WM_HINTS) || { echo "xprop failed for $window" >&2; exit 1; }
echo "$hints"

failed=0
minimum=$(sed -n 's/.*program specified minimum size: *\([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
maximum=$(sed -n 's/.*program specified maximum size: *\([0-9]* by [0-9]*\).*/\1/p' <<<"$hints")
if [ -z "$minimum" ] || [ "$minimum" != "$maximum" ]; then
  echo "the size hints allow resizing (minimum '$minimum', maximum '$maximum')" >&2
  failed=1
fi

# _MOTIF_WM_HINTS = flags, functions, decorations, input mode, status.
motif=$(sed -n 's/^_MOTIF_WM_HINTS([^)]*) = *//p' <<<"$hints" | tr -d ' ')
IFS=, read -r flags functions decorations _ <<<"$motif"
if [ -z "$motif" ] || [ -z "${decorations:-}" ]; then
  echo "no Motif hints: a window manager shows every button" >&2
  exit 1
fi
# flags: 1 functions given, 2 decorations given. In functions and decorations bit 1 means
# "all", and with it the other bits name what is left out; maximize is 0x10 in functions,
# 0x40 in decorations.
allows() { # allows VALUE BIT: whether the hint grants the bit
  local value=$(($1)) bit=$2
  if ((value & 1)); then ((!(value & bit))); else ((value & bit)); fi
}
if ! ((flags & 1)) || allows "$functions" 0x10; then
  echo "the Motif functions allow maximizing (flags $flags, functions $functions)" >&2
  failed=1
fi
if ! ((flags & 2)) || allows "$decorations" 0x40; then
  echo "the Motif decorations include a maximize button (flags $flags, decorations $decorations)" >&2
  failed=1
fi
exit $failed
