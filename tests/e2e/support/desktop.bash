# Helpers of the end-to-end tests: a private X server with a window manager, a private home
# and configuration folder, and clean-up of every process a test started.
# Sourced by the tests; not a test itself.

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-e2e.XXXXXX")
started=()

remember() { started+=("$1"); }
forget() {
    local kept=() pid
    for pid in "${started[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
    started=("${kept[@]}")
}

cleanup() {
    local i
    # Last started first: the program, then the window manager, then the X server.
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'fail "line $LINENO: $BASH_COMMAND ended with status $?"' ERR

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}

# Polls a command for up to ten seconds.
eventually() {
    local _
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A display of our own: Xvfb takes a free number and writes it to a file, so parallel tests
# never share a server. -noreset: a server resets when its last client leaves and refuses new
# clients meanwhile. Then a window manager, so windows get frames and close boxes.
start_desktop() {
    command -v Xvfb >/dev/null || fail "Xvfb is missing (package xvfb)"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    remember $!
    eventually test -s "$work/display" || fail "Xvfb did not start"
    export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    remember $!
    eventually wmctrl -m >/dev/null 2>&1 || fail "the window manager did not start on $DISPLAY"

    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
    export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
    export QT_QPA_PLATFORM=xcb
    unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR QT_STYLE_OVERRIDE
    unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
}

# Prints the id of the first visible window whose title matches the pattern.
find_window() {
    timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}

wait_for_exit() {
    eventually eval "! kill -0 $1 2>/dev/null"
}

# Saves the window with its frame, as the window manager draws it.
screenshot_window() {
    local window=$1 file=$2 left=0 right=0 top=0 bottom=0 extents
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ' ')
    [ -n "$extents" ] && IFS=, read -r left right top bottom <<<"$extents"
    local info x y width height
    info=$(xwininfo -id "$window")
    x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    width=$(sed -n 's/.*Width: *//p' <<<"$info")
    height=$(sed -n 's/.*Height: *//p' <<<"$info")
    sleep 0.5 # let the last paint reach the server
    import -window root \
        -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
        +repage -strip "$file"
}

# Prints the colour (RRGGBB) of a pixel of a window's client area.
pixel_at() {
    import -window "$1" png:- | convert - -format "%[hex:p{$2,$3}]" info:
}

# The window background the skin file asks for, as RRGGBB.
skin_background() {
    sed -n '/QWidget#Form1 *{/,/}/s/.*background: *#\([0-9a-fA-F]\{6\}\).*/\1/p' "$1" |
        tr '[:lower:]' '[:upper:]'
}
