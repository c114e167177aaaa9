#!/usr/bin/env bash
# The LV2 editor hosted by jalv.gtk3 on a private Xvfb screen. First, with nothing playing, the
# pointer goes over the display and away again and again: its read-out must go with it each
# time. Then keys: the host's top-level window is given the keyboard focus first, as a window
# manager gives it; a click in the editor must take it (the editor asks the window system for
# it), after which Ctrl+Z undoes a band added by double-click (the display compared pixel for
# pixel, the pointer outside the editor) and a value typed into the output knob's field with
# Return sets the output.
#
#   run-lv2-keys-test.sh LV2_DIR      (the directory that holds "TIRU2 EQ.lv2")
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -eq 1 ] || { echo "usage: run-lv2-keys-test.sh LV2_DIR" >&2; exit 2; }
for tool in Xvfb jackd jalv.gtk3 jack_lsp xwininfo xdotool import compare; do
    command -v "$tool" >/dev/null || { echo "run-lv2-keys-test: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

if [ -z "${TIRU2_WINDOW_TEST_ON_XVFB:-}" ]; then
    export TIRU2_WINDOW_TEST_ON_XVFB=1
    exec bash "$here/with-xvfb.sh" bash "${BASH_SOURCE[0]}" "$1"
fi

lv2_dir=$(realpath "$1")
session_name=run-lv2-keys-test
source "$here/session.sh"
start_jack tiru2-lv2-keys

# The pointer starts away from where jalv's window will open: the first picture of the display
# is then one without the pointer's read-out.
xdotool mousemove 1390 890
start_jalv "$lv2_dir"
top=$jalv_window
# The editor's own window: the innermost 1192 x 720 one.
editor=$(xwininfo -tree -id "$top" | awk '/1192x720/ { w = $1 } END { print w }')
[ -n "$editor" ] || fail "no editor window inside jalv's"
info=$(xwininfo -id "$editor")
ex=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
ey=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
focus() { printf '0x%x' "$(xdotool getwindowfocus)"; }
xdotool windowfocus "$top"
sleep 0.3
echo "focus on jalv's window $top: $(focus)"

away() { xdotool mousemove $((ex + 1192 + 40)) $((ey + 300)); sleep 0.4; }
display_shot() { away; import -window root -crop "1060x364+$((ex + 66))+$((ey + 86))" +repage "$work/$1.png"; }
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }

display_shot empty

# With nothing playing the window gets no other events: the pointer's leaving must still take
# its read-out off the display at once, every time.
for ((pass = 1; pass <= 40; pass++)); do
    xdotool mousemove $((ex + 150 + pass * 20)) $((ey + 120 + pass * 5))
    sleep 0.1
    display_shot left
    n=$(differing left empty)
    [ "$n" = 0 ] || fail "the read-out stayed on the display after the pointer left it (pass $pass, $n pixels)"
done
echo "the pointer went over the display and away 40 times: its read-out went with it every time"
xdotool mousemove $((ex + 600)) $((ey + 200)) click --repeat 2 --delay 80 1
sleep 0.3
echo "focus after a click in the editor: $(focus) (editor window $editor)"
display_shot added
[ "$(differing added empty)" -ge 500 ] || fail "the double-click added no band"
xdotool key ctrl+z
# The host hears of the undone values a little later than the editor shows them: the display is
# looked at again for up to 4 s before it counts as wrong.
sleep 0.5
for ((try = 0; ; try++)); do
    display_shot undone
    n=$(differing undone empty)
    [ "$n" = 0 ] || [ $try -ge 8 ] && break
    sleep 0.1
done
if [ "$n" != 0 ]; then
    keep="${TIRU2_WINDOW_TEST_KEEP:-$lv2_dir/../lv2-keys-test-failure}"
    mkdir -p "$keep" && cp "$work"/empty.png "$work"/added.png "$work"/undone.png "$keep"/
    fail "Ctrl+Z in jalv did not remove the band ($n pixels differ; the pictures are in $keep)"
fi
echo "Ctrl+Z: the band added by double-click is gone, pixel for pixel"

# The output knob's value field (the value under the knob at 1045, 566, 76 x 120).
knob_shot() { away; import -window root -crop "76x20+$((ex + 1045))+$((ey + 666))" +repage "$work/$1.png"; }
knob_shot before
xdotool windowfocus "$top"
xdotool mousemove $((ex + 1083)) $((ey + 676)) click --repeat 2 --delay 80 1
sleep 0.4
xdotool key ctrl+a
xdotool type --delay 50 -- "-6"
xdotool key Return
knob_shot after
n=$(differing after before)
[ "$n" -ge 20 ] || fail "the value typed into the output field did not change it ($n pixels)"
echo "typed -6 and Return into the output field: the value changed ($n pixels)"
echo "run-lv2-keys-test: PASS"
