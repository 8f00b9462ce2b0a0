#!/usr/bin/env bash
# Opens the window host under a virtual X server (xcb) and offscreen, taps a
# pane in both, and checks that both screenshots are the same picture. Then
# leaves each open past the moment a window has the browser engine made
# ahead: on the display it is made (without a warning), offscreen it is not.
# Exits 77 (skipped) when Xvfb is not installed.
set -euo pipefail
lumora="$1"
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed: skipped"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/own_environment.sh"
args=(--screenshot "" --after 1 --tap 240,120)

args[1]="$work/offscreen.png"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$lumora" "${args[@]}"
args[1]="$work/xcb.png"
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$(dirname "$0")/on_virtual_display.sh" 1280x1024x24 "$lumora" "${args[@]}"

for f in offscreen xcb; do
  [ -s "$work/$f.png" ] || { echo "no $f screenshot"; exit 1; }
done
if ! cmp -s "$work/offscreen.png" "$work/xcb.png"; then
  echo "the xcb screenshot differs from the offscreen one"
  cp "$work/offscreen.png" "$work/xcb.png" "${LUMORA_SMOKE_KEEP:-/tmp}/" 2>/dev/null || true
  exit 1
fi
echo "offscreen and xcb screenshots match"

ahead=(--screenshot "" --after 4)
ahead[1]="$work/offscreen-ahead.png"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen LUMORA_LOG=debug "$lumora" "${ahead[@]}" 2>"$work/offscreen.log"
ahead[1]="$work/xcb-ahead.png"
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb LUMORA_LOG=debug "$(dirname "$0")/on_virtual_display.sh" 1280x1024x24 \
  "$lumora" "${ahead[@]}" 2>"$work/xcb.log"
if ! grep -q "page engine made ahead" "$work/xcb.log"; then
  echo "the window on the display did not have the browser engine made ahead:"; cat "$work/xcb.log"; exit 1
fi
if grep -q "warning" "$work/xcb.log"; then
  echo "warnings in the window's log:"; cat "$work/xcb.log"; exit 1
fi
if grep -q "browser engine" "$work/offscreen.log"; then
  echo "the offscreen run loaded the browser engine:"; cat "$work/offscreen.log"; exit 1
fi
echo "the window on the display had the browser engine made ahead; the offscreen run did not"
