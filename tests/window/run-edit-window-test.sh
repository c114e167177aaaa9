#!/usr/bin/env bash
# Edits in the Standalone app's real window on a private Xvfb screen, driven with the pointer and
# the keys: a node dragged and put back with Ctrl+Z, re-applied with Ctrl+Shift+Z (the display is
# compared pixel for pixel, the analyzer off); the A/B buttons switching what is heard (the output
# meter with the click from JACK running through); a preset saved from the preset menu, the app
# reopened and the preset loaded again with the preset bar's arrows.
#
#   run-edit-window-test.sh --app STANDALONE --render TIRU2_RENDER --settings-tool TOOL [OUT.png]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

app="" render="" settings_tool="" out="build/edit-window-test.png"
while [ $# -gt 0 ]; do
    case "$1" in
        --app) app=$2; shift 2 ;;
        --render) render=$2; shift 2 ;;
        --settings-tool) settings_tool=$2; shift 2 ;;
        -*) echo "run-edit-window-test: unknown option $1" >&2; exit 2 ;;
        *) out=$1; shift ;;
    esac
done
if [ -z "$app" ] || [ -z "$render" ] || [ -z "$settings_tool" ]; then
    echo "usage: run-edit-window-test.sh --app STANDALONE --render TIRU2_RENDER --settings-tool TOOL [OUT.png]" >&2
    exit 2
fi
for tool in Xvfb jackd jack_metro jack_connect jack_lsp import convert compare xwininfo xdotool; do
    command -v "$tool" >/dev/null || { echo "run-edit-window-test: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

if [ -z "${TIRU2_WINDOW_TEST_ON_XVFB:-}" ]; then
    export TIRU2_WINDOW_TEST_ON_XVFB=1
    exec bash "$here/with-xvfb.sh" bash "${BASH_SOURCE[0]}" --app "$app" --render "$render" \
        --settings-tool "$settings_tool" "$out"
fi

editor_w=1192
editor_h=720
out=$(realpath -m "$out")
mkdir -p "$(dirname "$out")"

session_name=run-edit-window-test
source "$here/session.sh"
start_jack tiru2-edit-window

# A factory preset with the analyzer off: with nothing moving but what the test moves, two
# screenshots of the display are equal exactly when the settings are.
"$render" --save-state "$work/preset.state" --preset "Vocals: Lead Clarity" --set analyzer=2 \
    >"$work/render.log" 2>&1 || fail "tiru2-render could not save the preset's state"
"$settings_tool" "$HOME/.config/TIRU2 EQ.settings" JACK system system 48000 256 "$work/preset.state" ||
    fail "could not write the settings file"

jack_metro -n metro -b 240 -f 660 -A 0.5 -D 200 >"$work/metro.log" 2>&1 &
pids+=($!)

app_pid=""
window_id() { xwininfo -root -tree | awk '/"TIRU2 EQ"/ { print $1; exit }'; }
is_viewable() {
    local w
    w=$(window_id)
    [ -n "$w" ] && xwininfo -id "$w" | grep -q 'Map State: IsViewable'
}
app_inputs() { ports_matching '^TIRU2 EQ:in' || true; }

# Starts the app, connects the click to it and finds the editor on the screen (ex, ey).
open_app() {
    start_app_with_jack "$app" || fail "the app did not open its JACK device"
    local metro_port port
    metro_port=$(ports_matching '^metro:' | head -n1 || true)
    [ -n "$metro_port" ] || fail "the click (jack_metro) has no port"
    while IFS= read -r port; do
        connect_ports "$metro_port" "$port" || fail "could not connect $metro_port to $port"
    done < <(app_inputs)
    wait_for 20 is_viewable || fail "the app's window did not appear"
    id=$(window_id)
    local info win_w win_h wx wy
    info=$(xwininfo -id "$id")
    win_w=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
    win_h=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
    wx=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
    wy=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
    local border=$(((win_w - editor_w) / 2))
    ex=$((wx + border))
    ey=$((wy + win_h - border - editor_h))
    sleep 1
}
close_app() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
}

# Pointer actions in editor coordinates. The pointer rests on the plate between actions, so no
# node is hovered and no read-out shows.
park() { xdotool mousemove $((ex + 30)) $((ey + 300)); }
click() { xdotool mousemove $((ex + $1)) $((ey + $2)) click 1; }
drag() {
    xdotool mousemove $((ex + $1)) $((ey + $2)) mousedown 1
    local i
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((ex + $1 + ($3 - $1) * i / 8)) $((ey + $2 + ($4 - $2) * i / 8))
        sleep 0.05
    done
    xdotool mouseup 1
}
# The response display (66, 86, 1060 x 364) as it is now.
display_shot() {
    park
    sleep 0.4
    import -window root -crop "1060x364+$((ex + 66))+$((ey + 86))" +repage "$work/$1.png"
}
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 || true; }
# Waits until the display equals a shot taken before (the editor repaints on its timer).
display_becomes() {
    local i n
    for i in $(seq 20); do
        display_shot now
        n=$(differing now "$1")
        [ "$n" = 0 ] && return 0
        sleep 0.1
    done
    echo "display differs from $1 in $n pixels" >&2
    return 1
}
# Per-mille of the output meter (892, 540, 228 x 18) that is lit.
out_meter() {
    import -window root -crop "228x18+$((ex + 892))+$((ey + 540))" +repage "$work/meter.png"
    convert "$work/meter.png" -fx "(g > 0.5 && g > r + 0.1 && g > b + 0.2) ? 1 : 0" \
        -format "%[fx:int(1000*mean+0.5)]" info:
}
# The output meter's highest reading over two seconds (the click comes four times a second).
out_peak() {
    local best=0 v i
    for i in $(seq 8); do
        v=$(out_meter)
        [ "$v" -gt "$best" ] && best=$v
        sleep 0.25
    done
    echo "$best"
}

open_app

# --- Undo and redo of a node drag ---------------------------------------------------------
# Band 3 (3.5 kHz, +2 dB on the +-12 dB screen) is selected first, so that only the drag differs.
click 836 234
display_shot start
drag 836 234 930 300
display_shot dragged
moved=$(differing start dragged)
echo "display pixels changed by the drag: $moved"
[ "$moved" -ge 500 ] || fail "the drag did not move band 3 ($moved pixels changed)"

xdotool key ctrl+z
display_becomes start || fail "Ctrl+Z did not restore the settings before the drag"
echo "Ctrl+Z: the display is as before the drag, pixel for pixel"
xdotool key ctrl+shift+z
display_becomes dragged || fail "Ctrl+Shift+Z did not re-apply the drag"
echo "Ctrl+Shift+Z: the display is as after the drag, pixel for pixel"
# The undo button (349, 38) does the same as the keys.
click 349 38
display_becomes start || fail "the undo button did not restore the settings before the drag"
click 379 38
display_becomes dragged || fail "the redo button did not re-apply the drag"
echo "undo and redo buttons: as the keys"

# --- A/B -----------------------------------------------------------------------------------
# B starts as a copy of A; its output knob (centre 1083, 630) is turned well down.
# On a busy machine the dummy JACK driver can run late for a while: the click is waited for
# (up to five readings of two seconds) before A's level counts.
for ((try = 0; try < 5; try++)); do
    a_level=$(out_peak)
    [ "$a_level" -ge 100 ] && break
done
[ "$a_level" -ge 100 ] || { jack_lsp -c >&2 || true; fail "no audio on the output meter ($a_level / 1000 lit)"; }
click 455 38
drag 1083 630 1083 780
sleep 1
b_level=$(out_peak)
click 425 38
sleep 1
for ((try = 0; try < 3; try++)); do
    a_again=$(out_peak)
    [ "$a_again" -ge $((a_level - 30)) ] && break
done
echo "output meter lit: A $a_level, B $b_level, A again $a_again (per mille)"
[ "$b_level" -le $((a_level - 40)) ] || fail "switching to B (output turned down) did not quieten the output"
[ "$a_again" -ge $((a_level - 30)) ] || fail "switching back to A did not bring the output back"

# --- A user preset: saved from the menu, loaded after a reopen ------------------------------
click 150 400 # on the empty plot: nothing selected, as after a preset load
display_shot saved
# The preset menu ends with "Save preset...", a separator, "Copy A to B" and "Copy B to A".
click 677 38
sleep 0.6
park
xdotool key Up Up Up Return
sleep 0.6
xdotool type --delay 40 "Bright Take"
sleep 0.3
import -window "$id" "${out%.png}-save-dialog.png"
xdotool key Return
preset_file="$XDG_DATA_HOME/TIRU2 EQ/Presets/User/Bright Take.tiru2preset"
wait_for 5 test -s "$preset_file" || fail "no preset file after saving from the menu"
grep -q '<TIRU2EQState' "$preset_file" || fail "the preset file is not a state: $(head -c 200 "$preset_file")"
echo "saved: $preset_file ($(wc -c <"$preset_file") bytes)"
import -window "$id" "$work/after-save.png"

close_app
open_app
display_shot reopened
[ "$(differing reopened saved)" != 0 ] || fail "the reopened app already shows the saved setting"
# The factory preset restored from the settings is "Lead Clarity" (1): two steps left wrap round
# to the last preset, the user's.
click 566 38
sleep 0.3
click 566 38
display_becomes saved || fail "the preset loaded with the arrows is not the one saved"
echo "reopened, loaded with the arrows: the display is as when the preset was saved"
import -window "$id" "$out"
echo "screenshots: $out, ${out%.png}-save-dialog.png"
echo "run-edit-window-test: PASS"
