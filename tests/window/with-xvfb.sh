#!/usr/bin/env bash
# Runs a command on a private virtual X screen: starts Xvfb on a free display number, runs the
# command with DISPLAY set, and stops the server afterwards. The command's exit status is
# returned.
#
#   with-xvfb.sh COMMAND [ARGS...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: with-xvfb.sh COMMAND [ARGS...]" >&2
    exit 2
fi

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT

# Display numbers from 97 up: never :0, which JUCE falls back to when DISPLAY is unset, so
# other tests running meanwhile never find this server (and never lose it when it stops). A
# number another run took first fails on its lock file, and the next one is tried.
display=""
for n in $(seq 97 160); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "${XVFB_SCREEN:-1400x900x24}" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -S "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    # The display is ours only if the lock file names our server: a server that lost the race
    # for the lock can see the winner's socket before it exits.
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null &&
        [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
        display=$n
        break
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
if [ -z "$display" ]; then
    cat "$work/xvfb.log" >&2
    echo "with-xvfb: no Xvfb display could be started" >&2
    exit 1
fi

DISPLAY=":$display"
export DISPLAY
status=0
"$@" || status=$?
exit "$status"
