# Sourced by the window host's tests after they made their folder "$work":
# the program reads nothing of the machine's but the display it is given.
# Its data, configuration, cache and runtime folders are in "$work"; the
# locale is C.UTF-8 and the time zone UTC; its fonts are the project's own
# when CTest names them (FONTCONFIG_FILE, tests/support/fonts.conf.in).
export LUMORA_DATA_ROOT="$work/data"
export XDG_RUNTIME_DIR="$work/runtime"
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share" XDG_CACHE_HOME="$work/cache" \
  XDG_STATE_HOME="$work/state"
mkdir -p "$LUMORA_DATA_ROOT" "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" \
  "$XDG_STATE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
unset LANGUAGE LUMORA_RESOURCES PULSE_SERVER QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI \
  QT_STYLE_OVERRIDE QT_QPA_PLATFORMTHEME
: > "$work/lumora.conf"
export LUMORA_CONFIG="$work/lumora.conf"
export DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/lumora-no-session-bus"
