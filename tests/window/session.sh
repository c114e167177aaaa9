# What the window tests share, sourced after their own arguments are read: a temporary work
# directory holding a private HOME, XDG directories and the logs; the processes started here,
# stopped in reverse order on exit; fail, wait_for and a JACK server of our own.
#
#   session_name=run-window-test; source "$here/session.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT

# Reports the failure with the tail of every log and leaves.
fail() {
    echo "$session_name: FAIL: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# Runs "$@" every 0.1 s until it succeeds, for at most $1 seconds.
wait_for() {
    local seconds=$1
    shift
    local i
    for ((i = 0; i < seconds * 10; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A JACK server of our own: dummy backend, no realtime scheduling, a name no other run uses,
# and a client timeout of 10 s (the default half second lets a machine busy with other tests
# make the server drop a client that was merely late).
start_jack() {
    export JACK_DEFAULT_SERVER="$1-$$"
    export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$JACK_DEFAULT_SERVER" -r -t 10000 -d dummy -r 48000 -p 256 -C 2 -P 2 >"$work/jackd.log" 2>&1 &
    pids+=($!)
    wait_for 10 jack_lsp || fail "the JACK server did not come up"
}

# The JACK ports whose names match the extended regular expression $1, one per line. jack_lsp
# is asked again, for up to 10 s, while the server refuses its client (as a busy server does now
# and then) or no port matches yet. Fails when none ever does.
ports_matching() {
    local listed try
    for ((try = 0; try < 100; try++)); do
        if listed=$(jack_lsp 2>/dev/null) && grep -E "$1" <<<"$listed"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Connects JACK port $1 to port $2 and checks that it is connected, trying again for up to 10 s:
# on a busy machine the server can fail to take a JACK tool's own client now and then.
connect_ports() {
    is_connected() { jack_lsp -c "$1" 2>/dev/null | grep -qxF "   $2"; }
    try_connect() { is_connected "$1" "$2" || { jack_connect "$1" "$2" >/dev/null 2>&1 || true; is_connected "$1" "$2"; }; }
    wait_for 10 try_connect "$1" "$2"
}

# Starts the Standalone app "$1" (its output added to $work/app.log) and waits until its JACK
# device is open, starting it again up to twice: on a busy machine the server can refuse the
# client JUCE opens to look for devices, and the app then runs without one. Sets app_pid.
start_app_with_jack() {
    local try
    app_has_inputs() { jack_lsp 2>/dev/null | grep -q '^TIRU2 EQ:in'; }
    for ((try = 1; try <= 3; try++)); do
        "$1" >>"$work/app.log" 2>&1 &
        app_pid=$!
        pids+=("$app_pid")
        wait_for 20 app_has_inputs && return 0
        echo "$session_name: the app opened no JACK device (try $try)" >&2
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    done
    return 1
}

# A window manager, as on a desktop: openbox, with its own configuration directory.
start_window_manager() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    pids+=($!)
    wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
    wait_for 10 wm_running || fail "openbox did not start"
}

# jalv.gtk3 with the plug-in's LV2 from the bundle folder $1, once its top-level window (named
# after the plug-in) holds the editor: sets jalv_pid and jalv_window.
start_jalv() {
    LV2_PATH="$1" jalv.gtk3 https://tiru2.audio/plugins/tiru2-eq >"$work/jalv.log" 2>&1 &
    jalv_pid=$!
    pids+=("$jalv_pid")
    jalv_window_id() { xwininfo -root -children | awk '/"TIRU2 EQ"/ { print $1; exit }'; }
    holds_editor() {
        local id
        id=$(jalv_window_id)
        [ -n "$id" ] && [ "$(xwininfo -id "$id" | awk '/^ *Width:/ { print $2 }')" -ge 1192 ]
    }
    wait_for 30 holds_editor || fail "jalv did not open a window holding the editor"
    sleep 1
    jalv_window=$(jalv_window_id)
}
