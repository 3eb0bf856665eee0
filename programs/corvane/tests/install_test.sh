#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as a packager's user would:
# build-dir song.mid desktop-file-validate
set -euo pipefail
build=$1 song=$2 validate=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/Corvane share/velmo/Sonvel.cfg bin/helpcorvane/index.htm \
         share/applications/corvane.desktop share/icons/hicolor/48x48/apps/corvane.png; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done

desktop=$prefix/share/applications/corvane.desktop
[ -n "$validate" ] || fail "desktop-file-validate is missing (tools/setup installs it)"
"$validate" "$desktop" || fail "the desktop entry is not valid"
grep -qx 'Exec=Corvane %F' "$desktop" || fail "the desktop entry does not open files"
grep -q '^MimeType=.*audio/midi;' "$desktop" || fail "the desktop entry does not take MIDI files"

# The installed program finds the installed configuration, with nothing of the build
# tree beside it; its ini goes to a scratch config folder if bin is not writable.
work=$(mktemp -d -p "$prefix")
cp "$song" "$work/song.mid"
(cd "$work" && XDG_CONFIG_HOME="$work/config" "$prefix/bin/Corvane" -c song.mid song.wav 2> "$work/err") ||
  fail "the installed Corvane did not render: $(cat "$work/err")"
grep -q "ファイルオープンエラー\|読み込みに失敗" "$work/err" && fail "$(cat "$work/err")"
size=$(stat -c %s "$work/song.wav")
[ "$size" -gt 100000 ] || fail "song.wav holds $size bytes"

# The window started with the song; the session's end (SIGTERM) stops it cleanly: exit
# status 0 and the song kept in the recent files of its ini.
export XDG_CONFIG_HOME="$work/config"
(cd "$work" && VELMO_NULL_WAVE=1 QT_QPA_PLATFORM=offscreen exec "$prefix/bin/Corvane" song.mid 2> "$work/window-err") &
pid=$!
sleep 3
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the window ended with status $status at the session's end: $(cat "$work/window-err")"
ini=$(find "$prefix/bin" "$work/config" -name Corvane.ini 2> /dev/null | head -n 1 || true)
[ -n "$ini" ] || fail "no Corvane.ini was written"
grep -qx "File1=$work/song.mid" "$ini" || fail "the song is not in the recent files of $ini: $(cat "$ini")"
echo "install test: installed, rendered $size bytes, ended cleanly at the session's end"
