#!/usr/bin/env bash
# Looks at the editor as a user would: starts the Standalone app in a real window on a private
# Xvfb screen under a window manager (openbox), with a factory preset restored and real
# programme flowing in from JACK (the dummy backend, pink noise connected to the app's inputs),
# takes screenshots of the window and checks basic facts on them: its look, its menus, that
# the area a closed menu covered is repainted at once, that its size hints hold after the
# Audio/MIDI Settings dialog has been open; and prints its CPU share with the analyzer off,
# Post and Pre+Post.
#
#   run-window-test.sh --app STANDALONE --render TIRU2_RENDER --settings-tool TOOL
#                      --noise PINK_NOISE [OUT.png]
#
# OUT.png (default build/window-test.png) receives the screenshot. Everything started here runs
# with a private HOME and XDG directories in a temporary directory and is stopped on exit.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

app="" render="" settings_tool="" noise="" out="build/window-test.png"
cpu_seconds=${TIRU2_CPU_SECONDS:-8}
while [ $# -gt 0 ]; do
    case "$1" in
        --app) app=$2; shift 2 ;;
        --render) render=$2; shift 2 ;;
        --settings-tool) settings_tool=$2; shift 2 ;;
        --noise) noise=$2; shift 2 ;;
        -*) echo "run-window-test: unknown option $1" >&2; exit 2 ;;
        *) out=$1; shift ;;
    esac
done
if [ -z "$app" ] || [ -z "$render" ] || [ -z "$settings_tool" ] || [ -z "$noise" ]; then
    echo "usage: run-window-test.sh --app STANDALONE --render TIRU2_RENDER --settings-tool TOOL --noise PINK_NOISE [OUT.png]" >&2
    exit 2
fi
for tool in Xvfb openbox jackd jack_connect jack_lsp import convert compare xwininfo xprop xdotool; do
    command -v "$tool" >/dev/null || { echo "run-window-test: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

# The outer run only provides the X screen.
if [ -z "${TIRU2_WINDOW_TEST_ON_XVFB:-}" ]; then
    export TIRU2_WINDOW_TEST_ON_XVFB=1
    exec bash "$here/with-xvfb.sh" bash "${BASH_SOURCE[0]}" --app "$app" --render "$render" \
        --settings-tool "$settings_tool" --noise "$noise" "$out"
fi

preset="Vocals: Lead Clarity"
editor_w=1192
editor_h=720
out=$(realpath -m "$out")
mkdir -p "$(dirname "$out")"

session_name=run-window-test
source "$here/session.sh"
start_jack tiru2-window
start_window_manager

# The app restores its audio set-up (JACK, input not muted) and its last plug-in state from its
# settings file: the factory preset's state as the processor saves it.
"$render" --save-state "$work/preset.state" --preset "$preset" >"$work/render.log" 2>&1 ||
    fail "tiru2-render could not save the preset's state"
"$settings_tool" "$HOME/.config/TIRU2 EQ.settings" JACK system system 48000 256 "$work/preset.state" ||
    fail "could not write the settings file"

# Real programme: pink noise, whose spectrum moves everywhere.
"$noise" pink >"$work/noise.log" 2>&1 &
pids+=($!)

# The app's JACK client appears once its device is open; connect the noise to its inputs.
start_app_with_jack "$app" || fail "the app did not open its JACK device"
app_inputs() { ports_matching '^TIRU2 EQ:in' || true; }
# The noise client may register after the app on a busy machine.
has_noise_ports() { [ "$(jack_lsp 2>/dev/null | grep -c '^pink:')" -eq 2 ]; }
wait_for 20 has_noise_ports || fail "the pink noise has no output ports"
n=0
while IFS= read -r port; do
    connect_ports "pink:out_$((n % 2 + 1))" "$port" || fail "could not connect the noise to $port"
    n=$((n + 1))
done < <(app_inputs)
[ "$n" -gt 0 ] || fail "the app has no inputs to connect the noise to"

# The window, once mapped.
window_id() { xwininfo -root -tree | awk '/"TIRU2 EQ"/ && !found { print $1; found = 1 }'; }
is_viewable() {
    local id
    id=$(window_id)
    [ -n "$id" ] && xwininfo -id "$id" | grep -q 'Map State: IsViewable'
}
wait_for 20 is_viewable || fail "the app's window did not appear"
kill -0 "$app_pid" 2>/dev/null || fail "the app exited"
id=$(window_id)
info=$(xwininfo -id "$id")
win_w=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
win_h=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
echo "window $id: ${win_w} x ${win_h}"

# Meters and analyzer need a moment of audio.
# Meters and analyzer need a moment of audio; then three screenshots half a second apart.
sleep 2
for n in 1 2 3; do
    [ "$n" -eq 1 ] || sleep 0.5
    import -window "$id" "$work/shot$n.png"
done
kill -0 "$app_pid" 2>/dev/null || fail "the app exited while on screen"
cp "$work/shot3.png" "$out"

echo "screenshot: $out"

# --- Checks -------------------------------------------------------------------------------

# The window is the editor plus the app's title bar above it and an equal border on the other
# three sides (no "input muted" banner: the input is live).
border=$(((win_w - editor_w) / 2))
ox=$border
oy=$((win_h - border - editor_h))
if [ $((win_w - 2 * border)) -ne "$editor_w" ] || [ "$border" -gt 4 ]; then
    fail "window width $win_w does not hold a $editor_w px wide editor"
fi
if [ "$oy" -lt 10 ] || [ "$oy" -gt 40 ]; then
    fail "window height $win_h leaves $oy px above a $editor_h px editor (a title bar alone is 10 .. 40)"
fi
echo "editor at ($ox, $oy) in the window"

# "R G B" (0 .. 255) of an editor pixel in a screenshot.
pixel() {
    convert "$1" -format "%[fx:int(255*p{$((ox + $2)),$((oy + $3))}.r+0.5)] %[fx:int(255*p{$((ox + $2)),$((oy + $3))}.g+0.5)] %[fx:int(255*p{$((ox + $2)),$((oy + $3))}.b+0.5)]" info:
}
# Mean "R G B" (0 .. 255) and the standard deviation (0 .. 255) of an editor rectangle.
region() {
    convert "$1" -crop "${4}x${5}+$((ox + $2))+$((oy + $3))" +repage \
        -format "%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)] %[fx:int(255*standard_deviation+0.5)]" info:
}
is_brass() { [ "$1" -ge 120 ] && [ "$1" -gt "$2" ] && [ "$2" -gt "$3" ] && [ $(($1 - $3)) -ge 40 ]; }
is_steel() { [ "$1" -ge 80 ] && [ $(($1 > $3 ? $1 - $3 : $3 - $1)) -le 16 ] && [ $(($1 > $2 ? $1 - $2 : $2 - $1)) -le 16 ]; }

shot=$work/shot3.png

# Not blank: many colours, well spread.
read -r colours spread <<<"$(convert "$shot" -format "%k %[fx:int(255*standard_deviation+0.5)]" info:)"
echo "colours: $colours, spread: $spread"
[ "$colours" -ge 2000 ] || fail "only $colours colours in the window"
[ "$spread" -ge 30 ] || fail "the window is nearly uniform (standard deviation $spread / 255)"

# The brass plate along the rack ears, and a steel screw in each of the six rack slots: at
# x = 18 and w - 18, y = 30, h / 2 and h - 30 of a 1192 x 720 plate.
read -r r g b _ <<<"$(region "$shot" 5 100 26 230)"
echo "plate (5, 100, 26 x 230): $r $g $b"
is_brass "$r" "$g" "$b" || fail "the plate at the left ear is not brass: $r $g $b"
for x in 18 $((editor_w - 18)); do
    for y in 30 $((editor_h / 2)) $((editor_h - 30)); do
        read -r r g b <<<"$(pixel "$shot" "$x" "$y")"
        is_steel "$r" "$g" "$b" || fail "no screw in the rack slot at ($x, $y): $r $g $b"
        read -r r g b <<<"$(pixel "$shot" "$x" $((y + 20)))"
        is_brass "$r" "$g" "$b" || fail "no plate below the rack slot at ($x, $y): $r $g $b"
    done
done

# The display: its dark screen where the layout puts it (section from y = 76, 384 px high,
# 56 px margins; the display 10 px inside), with the plate around it.
read -r r g b _ <<<"$(region "$shot" 76 96 1040 340)"
echo "display screen (76, 96, 1040 x 340): $r $g $b"
if [ "$r" -gt 60 ] || [ "$g" -gt 60 ] || [ "$b" -gt 60 ]; then
    fail "the display is not a dark screen: $r $g $b"
fi
read -r r g b _ <<<"$(region "$shot" 20 100 30 340)"
is_brass "$r" "$g" "$b" || fail "no plate left of the display: $r $g $b"
read -r r g b _ <<<"$(region "$shot" 300 60 400 12)"
is_brass "$r" "$g" "$b" || fail "no plate above the display: $r $g $b"

# Audio flows: the input meter lights up (the master section's first meter) and the display,
# with its analyzer, changes between two screenshots a second apart.
# Lit meter segments are green; unlit ones are dark.
lit=$(convert "$shot" -crop "228x18+$((ox + 892))+$((oy + 518))" +repage \
    -fx "(g > 0.5 && g > r + 0.1 && g > b + 0.2) ? 1 : 0" -format "%[fx:int(1000*mean+0.5)]" info:)
echo "input meter (892, 518, 228 x 18): $lit / 1000 lit"
[ "$lit" -ge 20 ] || fail "the input meter is dark ($lit / 1000 of it lit): no audio"
# Silence leaves the display still: nothing in it moves but the analyzer.
for n in 1 2 3; do
    convert "$work/shot$n.png" -crop "1060x364+$((ox + 66))+$((oy + 86))" +repage "$work/display$n.png"
done
most=0
for pair in "1 2" "2 3" "1 3"; do
    read -r m n <<<"$pair"
    changed=$(compare -metric AE -fuzz 2% "$work/display$m.png" "$work/display$n.png" null: 2>&1 || true)
    [[ "$changed" =~ ^[0-9]+$ ]] || fail "could not compare the screenshots: $changed"
    echo "display pixels changed between screenshots $m and $n: $changed"
    [ "$changed" -le "$most" ] || most=$changed
done
[ "$most" -ge 500 ] || fail "the display hardly changed in 1 s (at most $most pixels): no audio"

# The window cannot be stretched: its size hints hold it at its size (a window manager that
# honours them offers no resizing).
hints=$(xprop -id "$id" WM_NORMAL_HINTS)
min_size=$(awk '/minimum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
max_size=$(awk '/maximum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
echo "size hints: minimum ${min_size:-none}, maximum ${max_size:-none}"
[ "$min_size" = "${win_w}x${win_h}" ] && [ "$max_size" = "${win_w}x${win_h}" ] ||
    fail "the window's size is not fixed by its hints (window ${win_w}x${win_h}): $hints"

# Both pop-up menus open as real windows in the editor's look: a dark panel with cream text
# (not JUCE's blue-grey FF323E44 with white text) and a copper highlight under the pointer.
read -r wx wy <<<"$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')"
ex=$((wx + ox))
ey=$((wy + oy))
# "X Y W H" of the one other viewable window larger than 50 x 50 px that the window manager
# leaves alone (override-redirect, as JUCE's menus are): the menu.
menu_geometry() {
    local w
    for w in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
        [ "$w" = "$id" ] && continue
        xwininfo -id "$w" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
            /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } /Map State: IsViewable/ { v = 1 }
            /Override Redirect State: yes/ { o = 1 }
            END { if (v && o && w > 50 && h > 50) print x, y, w, h }'
    done | head -n1
}
has_menu() { [ -n "$(menu_geometry)" ]; }
no_menu() { [ -z "$(menu_geometry)" ]; }
# Mean "R G B" of the menu, and the per-mille of cream and of white pixels in it.
menu_colours() {
    convert "$1" -crop "${4}x${5}+$2+$3" +repage -format \
        "%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)]\n" info: | tr -d '\n'
    echo -n " "
    convert "$1" -crop "${4}x${5}+$2+$3" +repage \
        -fx "(r > 0.78 && r - b > 0.1) ? 1 : 0" -format "%[fx:int(1000*mean+0.5)] " info:
    convert "$1" -crop "${4}x${5}+$2+$3" +repage \
        -fx "(b > 0.9 && abs(r - b) < 0.04) ? 1 : 0" -format "%[fx:int(1000*mean+0.5)]" info:
}
check_menu() {
    local name=$1 shot=$2 mx my mw mh r g b cream white
    read -r mx my mw mh <<<"$3"
    read -r r g b cream white <<<"$(menu_colours "$shot" "$mx" "$my" "$mw" "$mh")"
    echo "$name menu at ($mx, $my), $mw x $mh: mean $r $g $b, cream text $cream / 1000, white $white / 1000"
    if [ "$r" -gt 60 ] || [ "$g" -gt 60 ] || [ "$b" -gt 60 ] || [ "$b" -gt $((r + 4)) ]; then
        fail "the $name menu is not a dark warm panel: mean $r $g $b"
    fi
    [ "$cream" -ge 5 ] || fail "the $name menu has no cream text ($cream / 1000)"
    [ "$white" -le 1 ] || fail "the $name menu has white text ($white / 1000)"
}

# The preset menu, from a click on the middle of the preset bar (552, 19, 250 x 38).
xdotool mousemove $((ex + 677)) $((ey + 38)) click 1
wait_for 5 has_menu || fail "no preset menu after a click on the preset bar"
sleep 0.3
import -window root "$work/preset-menu.png"
check_menu preset "$work/preset-menu.png" "$(menu_geometry)"
xdotool key Escape
wait_for 5 no_menu || fail "the preset menu did not close"

# The band menu, from a right-click on band 3's node (3.5 kHz, +2 dB on the +-12 dB screen).
xdotool mousemove $((ex + 836)) $((ey + 234)) click 3
wait_for 5 has_menu || fail "no band menu after a right-click on band 3's node"
read -r mx my mw mh <<<"$(menu_geometry)"
# The pointer onto "Bypass", about two thirds down, lights its row.
xdotool mousemove $((mx + mw / 2)) $((my + mh * 64 / 100))
sleep 0.5
import -window root "$work/band-menu.png"
check_menu band "$work/band-menu.png" "$mx $my $mw $mh"
read -r r g b <<<"$(convert "$work/band-menu.png" -crop "12x4+$((mx + 6))+$((my + mh * 64 / 100 - 2))" +repage \
    -format "%[fx:int(255*mean.r+0.5)] %[fx:int(255*mean.g+0.5)] %[fx:int(255*mean.b+0.5)]" info:)"
echo "band menu row under the pointer: $r $g $b"
[ "$r" -ge 50 ] && [ $((r - b)) -ge 15 ] || fail "the band menu's row under the pointer is not copper: $r $g $b"
xdotool key Escape
convert "$work/preset-menu.png" "$work/band-menu.png" +append "${out%.png}-menus.png"
echo "menus: ${out%.png}-menus.png"

# --- The area a closed menu covered is repainted on the editor's next tick ----------------
# A menu is opened and closed with Escape: 0.15 s later (a few ticks) nothing of its picture
# may be left where it was. The plate does not move; a pixel the menu covered that still holds
# the menu's colour is the menu's picture left behind.
# check_menu_gone NAME X Y: opens the menu with a click at (X, Y) on the screen.
check_menu_gone() {
    local name=$1 mx my mw mh changed per_mille
    xdotool mousemove "$2" "$3" click 1
    wait_for 5 has_menu || fail "no $name menu after a click"
    sleep 0.3
    read -r mx my mw mh <<<"$(menu_geometry)"
    import -window root "$work/menu-open.png"
    xdotool key Escape
    sleep 0.15
    import -window root "$work/menu-closed.png"
    convert "$work/menu-open.png" -crop "${mw}x${mh}+${mx}+${my}" +repage "$work/$name-open.png"
    convert "$work/menu-closed.png" -crop "${mw}x${mh}+${mx}+${my}" +repage "$work/$name-closed.png"
    changed=$(compare -metric AE "$work/$name-open.png" "$work/$name-closed.png" null: 2>&1 || true)
    changed=${changed%% *}
    [[ "$changed" =~ ^[0-9]+$ ]] || fail "could not compare the $name menu's area: $changed"
    per_mille=$((changed * 1000 / (mw * mh)))
    echo "$name menu's area 0.15 s after Escape: $per_mille / 1000 of its pixels changed"
    convert "$work/$name-open.png" "$work/$name-closed.png" +append "${out%.png}-$name-menu-closed.png"
    [ "$per_mille" -ge 900 ] || fail "the $name menu's picture stayed after Escape ($per_mille / 1000 changed)"
    wait_for 5 no_menu || fail "the $name menu did not close"
}
check_menu_gone preset $((ex + 677)) $((ey + 38))
check_menu_gone options $((wx + 30)) $((wy + oy / 2))

# --- The size hints hold after the Audio/MIDI Settings dialog ------------------------------
# Options (in the app's title bar, left) -> "Audio/MIDI Settings...", the dialog closed with
# Escape, then the pointer across the main window: at every step the hints fix the window's
# size, a request to resize it changes nothing, and the editor is laid out as before.
check_hints() {
    local hints min_size max_size
    sleep 0.3
    hints=$(xprop -id "$id" WM_NORMAL_HINTS)
    min_size=$(awk '/minimum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
    max_size=$(awk '/maximum size:/ { print $(NF - 2) "x" $NF }' <<<"$hints")
    echo "size hints $1: minimum ${min_size:-none}, maximum ${max_size:-none}"
    [ "$min_size" = "${win_w}x${win_h}" ] && [ "$max_size" = "${win_w}x${win_h}" ] ||
        fail "the window's size hints do not fix its size $1: $hints"
}
import -window "$id" "$work/before-settings.png"
xdotool mousemove $((wx + 30)) $((wy + oy / 2)) click 1
wait_for 5 has_menu || fail "no options menu after a click on Options"
check_hints "with the options menu open"
read -r mx my mw mh <<<"$(menu_geometry)"
xdotool mousemove $((mx + mw / 2)) $((my + 12)) click 1
settings_window() { xwininfo -root -tree | awk '/"Audio\/MIDI Settings"/ && !found { print $1; found = 1 }'; }
wait_for 5 settings_window || fail "no Audio/MIDI Settings dialog"
check_hints "with the settings dialog open"
xdotool key Escape
no_settings() { [ -z "$(settings_window)" ]; }
wait_for 5 no_settings || fail "the Audio/MIDI Settings dialog did not close"
check_hints "after the settings dialog"
# From just left of the window to just right of it (not off the screen where the window manager
# put the window at its left edge: xdotool would take a negative position for an option).
for step in 0 1 2 3 4 5 6 7 8; do
    px=$((wx - 20 + step * (win_w + 40) / 8))
    xdotool mousemove $((px < 0 ? 0 : px)) $((wy + win_h / 2 + (step % 3) * 40 - 40))
    sleep 0.05
done
check_hints "after the settings dialog and the pointer across the window"
xdotool windowsize "$id" $((win_w + 62)) $((win_h + 73)) 2>/dev/null || true
sleep 0.5
read -r now_w now_h <<<"$(xwininfo -id "$id" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }')"
echo "after a request for $((win_w + 62)) x $((win_h + 73)): ${now_w} x ${now_h}"
import -window "$id" "$work/after-settings.png"
# The layout, where nothing moves with the audio: the band section's header.
convert "$work/before-settings.png" -crop "560x40+$ox+$((oy + 472))" +repage "$work/layout-before.png"
convert "$work/after-settings.png" -crop "560x40+$ox+$((oy + 472))" +repage "$work/layout-after.png"
moved=$(compare -metric AE -fuzz 2% "$work/layout-before.png" "$work/layout-after.png" null: 2>&1 || true)
moved=${moved%% *}
echo "band section header pixels changed by the settings dialog and the resize request: $moved"
[ "$now_w" = "$win_w" ] && [ "$now_h" = "$win_h" ] || fail "the window was resized to ${now_w} x ${now_h}"
[[ "$moved" =~ ^[0-9]+$ ]] && [ "$moved" -le 20 ] || fail "the editor was laid out anew ($moved pixels moved)"

# --- A tooltip shows while the pointer rests on a control ----------------------------------
# The tooltip window is made when the pointer comes over the editor (it polls the pointer for
# as long as it exists): resting on the edit bar's A button (at 428, 38) still shows its tip,
# below and to the right of the pointer, where the header holds no moving picture.
xdotool mousemove $((wx + 20)) $((wy + win_h + 40))
sleep 1.5
import -window root "$work/no-tip.png"
xdotool mousemove $((ex + 428)) $((ey + 38))
sleep 1.8
import -window root "$work/tip.png"
tip_area="140x14+$((ex + 458))+$((ey + 47))"
convert "$work/no-tip.png" -crop "$tip_area" +repage "$work/tip-before.png"
convert "$work/tip.png" -crop "$tip_area" +repage "$work/tip-after.png"
changed=$(compare -metric AE -fuzz 5% "$work/tip-before.png" "$work/tip-after.png" null: 2>&1 || true)
changed=${changed%% *}
[[ "$changed" =~ ^[0-9]+$ ]] || fail "could not compare the tooltip's area: $changed"
echo "tooltip area after resting on the A button: $((changed * 1000 / (140 * 14))) / 1000 of its pixels changed"
convert "$work/tip-before.png" "$work/tip-after.png" -append "${out%.png}-tooltip.png"
[ $((changed * 1000 / (140 * 14))) -ge 300 ] || fail "no tooltip while the pointer rests on the A button"

# --- What keeping the editor open costs, with pink noise playing ---------------------------
# The app's CPU time (all its threads, from /proc) over a few seconds of wall time, with the
# analyzer off, on Post and on Pre+Post (its selector clicked as a user clicks it). Printed,
# not judged: it depends on the machine and on whatever else runs on it.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
measure_cpu() {
    local t0 t1 start_ns end_ns
    t0=$(cpu_ticks)
    start_ns=$(date +%s%N)
    sleep "$cpu_seconds"
    t1=$(cpu_ticks)
    end_ns=$(date +%s%N)
    awk -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v ns=$((end_ns - start_ns)) \
        'BEGIN { printf "%.1f", 100 * d / hz / (ns / 1e9) }'
}
xdotool mousemove $((wx + 20)) $((wy + win_h + 40)) # the pointer off the window
# The analyzer selector (PRE+POST, POST, OFF) at (646, 588, 200 x 28).
for mode in "OFF 812" "Post 745" "Pre+Post 679"; do
    read -r name x <<<"$mode"
    xdotool mousemove $((ex + x)) $((ey + 602)) click 1 mousemove $((wx + 20)) $((wy + win_h + 40))
    sleep 1
    echo "app CPU with the editor open, pink noise playing, analyzer $name: $(measure_cpu) % of one core"
done

echo "run-window-test: PASS"
