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
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp -noreset 3>"$work/display" \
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

# Starts $program, with NAME=value settings for its environment if given, and waits until its
# window takes the keyboard focus. Sets app (its process) and window (its window id).
start_velmora() {
    env "$@" "$program" >"$work/velmora.log" 2>&1 &
    app=$!
    remember $app
    window=$(find_window '^Velmora$')
    [ -n "$window" ] || fail "no window titled Velmora appeared"
    await_focus "$window" || fail "the window never took the keyboard focus"
}

wait_for_exit() {
    eventually eval "! kill -0 $1 2>/dev/null"
}

# Closes the program's window, by its close box (the window manager sends WM_DELETE_WINDOW) or
# with the keys given, and expects the program to end at once with status 0: a crash or a
# sanitizer's report on the way out fails the test.
close_velmora() {
    if [ $# -gt 0 ]; then
        xdotool key "$@"
    else
        wmctrl -i -c "$window"
    fi
    wait_for_exit "$app" || fail "the program still runs after its window was closed"
    local status=0
    wait "$app" || status=$?
    forget "$app"
    [ "$status" = 0 ] || fail "the program ended with status $status"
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

# A session bus, so the program reports its controls to the accessibility bus (AT-SPI) that the
# bus starts on demand, and the tests can read the window the way a screen reader does.
start_accessibility() {
    command -v dbus-daemon >/dev/null || fail "dbus-daemon is missing (package dbus-daemon)"
    dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >"$work/dbus.log" 2>&1 &
    remember $!
    eventually test -s "$work/bus" || fail "the session bus did not start"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    # Start the accessibility bus now, so the program finds it when it starts.
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null || fail "the accessibility bus did not start (package at-spi2-core)"
}

# Reads the program through AT-SPI (support/atspi.py; Debian's python3 carries pyatspi).
atspi() {
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi.py" "$@"
}

# Waits for a shown window whose title matches the pattern, other than the windows given after
# it, to take the keyboard focus; prints its id. Typing before that would go astray.
await_window() {
    local pattern=$1 id known _
    shift
    for _ in $(seq 150); do
        for id in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
            for known in "$@"; do [ "$id" = "$known" ] && continue 2; done
            if [ "$(xdotool getactivewindow 2>/dev/null)" = "$id" ]; then
                echo "$id"
                return 0
            fi
        done
        sleep 0.1
    done
    return 1
}

# Waits until the given window has the keyboard focus again (a dialog over it has closed).
await_focus() {
    local _
    for _ in $(seq 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Waits until the given window no longer has the keyboard focus (it closed).
await_blur() {
    local _
    for _ in $(seq 100); do
        [ "$(xdotool getactivewindow 2>/dev/null)" != "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Clicks the middle of a control given by its rectangle in twips on the window's client area,
# as the window's layout has it (15 twips a pixel).
click_design() {
    local window=$1 left=$2 top=$3 width=$4 height=$5
    xdotool mousemove --sync --window "$window" $(((left + width / 2) / 15)) \
        $(((top + height / 2) / 15)) click 1
}

# Waits for a line of the settings file.
await_setting() {
    eventually grep -qxF -- "$1" "$XDG_CONFIG_HOME/Tamberlin/Velmora.ini" ||
        fail "the settings never held the line '$1'"
}
