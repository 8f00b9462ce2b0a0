#!/usr/bin/env bash
# The first web page of a run, in a real window on a virtual X server: the
# tablet's help screen, then its feedback page (the browser engine module
# loads then). The screen is filmed the whole time; from the window's first
# picture to its last, no picture is all black (a window made anew for the
# page's graphics would be). The site is a closed loopback port: the page's
# message shows, after the engine was made.
# Exits 77 (skipped) when Xvfb or ffmpeg (with X11 capture) is missing.
set -euo pipefail
lumora="$1"
for tool in Xvfb ffmpeg; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
ffmpeg -hide_banner -devices 2>/dev/null | grep -q x11grab || { echo "ffmpeg cannot capture X11: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/own_environment.sh"
printf 'audioBackend = null\nwebSite = http://127.0.0.1:9/\n' > "$LUMORA_CONFIG"
# In a build with the address sanitizer: the browser engine's library (not
# built with it) frees some of its own objects with a sized delete of another
# size, which the sanitizer would stop the program for. Our own code keeps
# this check in every other test.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}new_delete_type_mismatch=0"

# Inside the X server: the filming starts first and goes on until the
# program has ended, however long a loaded machine makes it take. A program
# that has not ended within LUMORA_FILM_LIMIT seconds (300 by default) is
# stopped, after its threads were written down.
cat > "$work/inside.sh" <<'EOF'
set -u
lumora="$1"; work="$2"; limit="$3"
ffmpeg -nostdin -hide_banner -loglevel info -f x11grab -framerate 25 -video_size 1024x768 -i "$DISPLAY+0,0" \
  -vf "blackframe=amount=99:threshold=24" -f null - 2> "$work/film.log" &
film=$!
sleep 1
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$lumora" --pad --screenshot "$work/page.png" --after 8 \
  --tap helpBtn --tap helpRow0_1 > "$work/out.log" 2> "$work/err.log" &
program=$!
for ((i = 0; i < limit * 10; i++)); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
  {
    echo "the program had not ended after $limit s; its threads:"
    if command -v gdb >/dev/null 2>&1; then
      gdb -p "$program" -batch -ex "thread apply all bt 8" 2>&1 | grep -E '^(Thread|#)'
    else
      for task in /proc/"$program"/task/*; do
        echo "$(cat "$task/comm" 2>/dev/null) waits in $(cat "$task/wchan" 2>/dev/null)"
      done
    fi
  } > "$work/hang.txt"
  kill -KILL "$program" 2>/dev/null
fi
wait "$program"
status=$?
kill -INT "$film" 2>/dev/null
wait "$film"
exit $status
EOF
if ! env -u WAYLAND_DISPLAY "$(dirname "$0")/on_virtual_display.sh" 1280x1024x24 \
    bash "$work/inside.sh" "$lumora" "$work" "${LUMORA_FILM_LIMIT:-300}"; then
  [ -s "$work/hang.txt" ] && cat "$work/hang.txt"
  echo "the program failed:"; cat "$work/err.log"; exit 1
fi
[ -s "$work/page.png" ] || { echo "no picture of the page"; exit 1; }
total=$(grep -o 'frame= *[0-9]*' "$work/film.log" | tail -1 | grep -o '[0-9]*$' || echo 0)
[ "${total:-0}" -gt 100 ] || { echo "the film has too few pictures ($total)"; cat "$work/film.log"; exit 1; }
# The black pictures, by number; the window's first and last picture are the
# first and last of the others.
grep -o 'frame:[0-9]* pblack' "$work/film.log" | grep -o '[0-9]*' | sort -n > "$work/black.txt" || true
# (One pass: a loaded machine makes a process per picture take minutes.)
eval "$(awk -v total="$total" '{ black[$1] = 1 }
  END { f = -1; l = -1
        for (i = 0; i < total; i++) if (!(i in black)) { if (f < 0) f = i; l = i }
        print "first=" f "; last=" l }' "$work/black.txt")"
[ "$first" -ge 0 ] || { echo "the window never showed"; exit 1; }
blackInside=$(awk -v a="$first" -v b="$last" '$1 > a && $1 < b' "$work/black.txt" | tr '\n' ' ')
if [ -n "$blackInside" ]; then
  echo "all-black pictures of the window (25 a second, from its first picture $first to its last $last): $blackInside"
  exit 1
fi
echo "no all-black picture of the window in $((last - first + 1)) pictures"
