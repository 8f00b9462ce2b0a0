#!/usr/bin/env bash
# Opens the window host under a virtual X server (xcb) and offscreen, taps a
# pane in both, and checks that both screenshots are the same picture.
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
