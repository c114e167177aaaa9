#!/usr/bin/env bash
# The LV2 editor in jalv.gtk3 on a private Xvfb screen (JACK's dummy backend for its audio):
# jalv lets its window be resized unless the plug-in's UI says it has one size, so the window's
# size hints must hold it at its size. With PINK_NOISE it then prints jalv's CPU share with the
# editor open and pink noise playing, with the analyzer off, on Post and on Pre+Post.
#
#   run-lv2-window-size-test.sh LV2_DIR [PINK_NOISE]   (LV2_DIR holds "TIRU2 EQ.lv2")
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: run-lv2-window-size-test.sh LV2_DIR [PINK_NOISE]" >&2; exit 2; }
noise=${2:-}
cpu_seconds=${TIRU2_CPU_SECONDS:-8}
for tool in Xvfb jackd jalv.gtk3 jack_lsp jack_connect xwininfo xprop xdotool import; do
    command -v "$tool" >/dev/null || { echo "run-lv2-window-size-test: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

if [ -z "${TIRU2_WINDOW_TEST_ON_XVFB:-}" ]; then
    export TIRU2_WINDOW_TEST_ON_XVFB=1
    exec bash "$here/with-xvfb.sh" bash "${BASH_SOURCE[0]}" "$@"
fi

lv2_dir=$(realpath "$1")
session_name=run-lv2-window-size-test
source "$here/session.sh"
start_jack tiru2-lv2-window

start_jalv "$lv2_dir"
id=$jalv_window
info=$(xwininfo -id "$id")
win_w=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
win_h=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
min_size=$(awk '/minimum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
max_size=$(awk '/maximum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
echo "jalv window $id: ${win_w}x${win_h}, size hints: minimum ${min_size:-none}, maximum ${max_size:-none}"
[ "$min_size" = "${win_w}x${win_h}" ] && [ "$max_size" = "${win_w}x${win_h}" ] ||
    fail "jalv's window can be resized: $hints"
if [ -n "$noise" ]; then
    # Pink noise into jalv's inputs; the analyzer selector (PRE+POST, POST, OFF at the editor's
    # (646, 588, 200 x 28)) clicked as a user clicks it. The editor sits at the bottom of jalv's
    # window, below jalv's menu bar.
    "$noise" pink >"$work/noise.log" 2>&1 &
    pids+=($!)
    wait_for 10 jack_lsp pink:out_1 || fail "the pink noise did not start"
    n=0
    while IFS= read -r port; do
        connect_ports "pink:out_$((n % 2 + 1))" "$port" || fail "could not connect the noise to $port"
        n=$((n + 1))
    done < <(ports_matching '^TIRU2 EQ' | grep -iE 'in' | grep -viE 'out' || true)
    [ "$n" -gt 0 ] || fail "jalv has no audio inputs to connect the noise to"
    read -r wx wy <<<"$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')"
    ex=$wx
    ey=$((wy + win_h - 720))
    cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$jalv_pid/stat"; }
    for mode in "Off 812" "Post 745" "Pre+Post 679"; do
        read -r name x <<<"$mode"
        xdotool mousemove $((ex + x)) $((ey + 602)) click 1 mousemove $((wx + 5)) $((wy + 5))
        sleep 2
        import -window "$id" "${TIRU2_SHOTS:-$work}/jalv-analyzer-$name.png" 2>/dev/null || true
        t0=$(cpu_ticks)
        start_ns=$(date +%s%N)
        sleep "$cpu_seconds"
        t1=$(cpu_ticks)
        end_ns=$(date +%s%N)
        share=$(awk -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v ns=$((end_ns - start_ns)) \
            'BEGIN { printf "%.1f", 100 * d / hz / (ns / 1e9) }')
        echo "jalv.gtk3 CPU with the editor open, pink noise playing ($n inputs), analyzer $name: $share % of one core"
    done
fi
echo "run-lv2-window-size-test: PASS"
