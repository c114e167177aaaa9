#!/usr/bin/env bash
# The LV2 editor in jalv.gtk3 on a private Xvfb screen (JACK's dummy backend for its audio):
# jalv lets its window be resized unless the plug-in's UI says it has one size, so the window's
# size hints must hold it at its size.
#
#   run-lv2-window-size-test.sh LV2_DIR      (the directory that holds "TIRU2 EQ.lv2")
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 1 ] || { echo "usage: run-lv2-window-size-test.sh LV2_DIR" >&2; exit 2; }
for tool in Xvfb jackd jalv.gtk3 jack_lsp xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "run-lv2-window-size-test: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

if [ -z "${TIRU2_WINDOW_TEST_ON_XVFB:-}" ]; then
    export TIRU2_WINDOW_TEST_ON_XVFB=1
    exec bash "$here/with-xvfb.sh" bash "${BASH_SOURCE[0]}" "$1"
fi

lv2_dir=$(realpath "$1")
session_name=run-lv2-window-size-test
source "$here/session.sh"
start_jack tiru2-lv2-window

LV2_PATH="$lv2_dir" jalv.gtk3 https://tiru2.audio/plugins/tiru2-eq >"$work/jalv.log" 2>&1 &
pids+=($!)

# jalv's top-level window, named after the plug-in, once it holds the editor.
window_id() { xwininfo -root -children | awk '/"TIRU2 EQ"/ { print $1; exit }'; }
holds_editor() {
    local id
    id=$(window_id)
    [ -n "$id" ] && [ "$(xwininfo -id "$id" | awk '/^ *Width:/ { print $2 }')" -ge 1192 ]
}
wait_for 30 holds_editor || fail "jalv did not open a window holding the editor"
sleep 1
id=$(window_id)
info=$(xwininfo -id "$id")
win_w=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
win_h=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
min_size=$(awk '/minimum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
max_size=$(awk '/maximum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
echo "jalv window $id: ${win_w}x${win_h}, size hints: minimum ${min_size:-none}, maximum ${max_size:-none}"
[ "$min_size" = "${win_w}x${win_h}" ] && [ "$max_size" = "${win_w}x${win_h}" ] ||
    fail "jalv's window can be resized: $hints"
echo "run-lv2-window-size-test: PASS"
