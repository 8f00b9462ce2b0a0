#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, then stops the server:
#   on_virtual_display.sh WIDTHxHEIGHTxDEPTH command [arguments...]
# The server picks a free display number itself and writes it back once it
# takes connections, so two of these side by side never share a number and
# the command never starts early. (xvfb-run waits for the server's ready
# signal with a bare `wait`: a signal that comes before the wait leaves it
# waiting for the server to end, which it never does.)
# Exits with the command's status; 77 when Xvfb is not installed.
set -euo pipefail
screen="$1"
shift
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed: skipped"; exit 77; }
dir="$(mktemp -d)"
server=""
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap stop EXIT
trap "exit 143" TERM INT
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
# At most a minute for the server to come up (seconds on a crowded machine).
for ((i = 0; i < 600; i++)); do
  grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "the virtual X server ended before it took connections:"; cat "$dir/server.log"; exit 1
  fi
  sleep 0.1
done
grep -q '^[0-9][0-9]*$' "$dir/display" || { echo "the virtual X server did not come up within a minute"; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")"
status=0
"$@" || status=$?
exit "$status"
