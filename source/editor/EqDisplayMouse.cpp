// The response display under the mouse: hover, selection, dragging, wheel, double-click,
// the band menu and the range badge. Every parameter change is a host-notified gesture.

#include "EqDisplay.h"

#include "PluginProcessor.h"
#include "dsp/BandParams.h"
#include "history/EditSession.h"

#include <cmath>
#include <optional>

namespace
{
// Every frequency this file writes is clamped to this range: a drag, a double-click add and a
// nudge.
constexpr float kMinFreq = 10.0f, kMaxFreq = 30000.0f;
// The gain limit is symmetric, so a drag, an add or a nudge stays within ±30 dB.
constexpr float kMaxGain = 30.0f;
// Only the wheel clamps Q; no other handler here writes a computed Q.
constexpr float kMinQ = 0.025f, kMaxQ = 40.0f;
// The type values a double-click writes for a band at either end of the plot, and the type whose
// gain a drag maps at half height.
constexpr int kLowCut = 2, kHighCut = 4, kTilt = 7;

// The band settings a paste carries: everything but whether the slot is in use and on.
std::optional<eq::BandParams> clipboard;

// Groups what a handler writes into one named undo step, when there is a session.
struct Edit
{
    // The constructor opens the step and the destructor closes it, so every setParam made while an
    // Edit lives joins one step. With a null session, nothing is grouped and the writes still
    // happen.
    Edit(EditSession* s, const juce::String& name, const juce::String& mergeKey = {})
        : session(s)
    {
        if (session != nullptr)
            session->beginEdit(name, mergeKey);
    }
    // Runs on every way out of the scope that holds the Edit, early returns included.
    ~Edit()
    {
        if (session != nullptr)
            session->endEdit();
    }
    EditSession* session;
    // A copy would close the same step twice.
    JUCE_DECLARE_NON_COPYABLE(Edit)
};

// The user sees bands counted from one: band 0 is named "Band 1".
juce::String bandName(int band)
{
    return "Band " + juce::String(band + 1);
}

// Cycles 3, 6, 12, 30 and back to 3. Any other stored value also restarts at 3.
int nextRange(int range)
{
    switch (range)
    {
        case 3:
            return 6;
        case 6:
            return 12;
        case 12:
            return 30;
        default:
            return 3;
    }
}
} // namespace

juce::RangedAudioParameter* EqDisplay::bandParameter(int band, const char* suffix) const
{
    // getParameter returns nullptr for an unknown ID, so every caller here checks the result.
    return processor.apvts.getParameter(ids::band(band, suffix));
}

int EqDisplay::nodeAt(juce::Point<float> position) const
{
    return nodeAt(position, frame());
}

int EqDisplay::nodeAt(juce::Point<float> position, const Frame& f) const
{
    // A node counts as hit within 13 px. The selected band also wins within 2 px beyond the best
    // so far. For example, band 1 at 10 px followed by selected band 3 at 11 px gives band 3,
    // since 11 < 12.
    float best = 13.0f;
    int hit = -1;
    for (int b = 0; b < ids::kNumBands; ++b)
    {
        if (bandValue(b, ids::kUsed) < 0.5f)
            continue;
        const float d = nodePos(b, f).getDistanceFrom(position);
        if (d < best || (b == selectedBand && d < best + 2.0f))
        {
            hit = b;
            best = d;
        }
    }
    return hit;
}

void EqDisplay::selectBand(int band)
{
    // Reselecting the same band skips the update and the onSelect callback.
    if (band == selectedBand)
        return;
    selectedBand = band;
    const int listen = processor.listenBand.load();
    // A solo on any other band is dropped when the selection moves. Deselecting (-1) drops every
    // solo.
    if (listen >= 0 && listen != band)
        processor.listenBand.store(-1);
    update();
    if (onSelect)
        onSelect(band);
}

void EqDisplay::setParam(int band, const char* suffix, float value)
{
    auto* parameter = bandParameter(band, suffix);
    // An unknown suffix is skipped silently.
    if (parameter == nullptr)
        return;
    params::setPlainAsGesture(*parameter, value);
}

void EqDisplay::writeDuringGesture(int band, const char* suffix, double value)
{
    // Writes without opening its own gesture. Only the drag uses it, between the begin calls in
    // mouseDown and the end calls in endDrag.
    if (auto* parameter = bandParameter(band, suffix))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(value)));
}

void EqDisplay::deleteBand(int band)
{
    if (band < 0)
        return;
    // The solo reset and all four writes form one named undo step.
    const Edit edit(session, "Delete " + bandName(band));
    if (processor.listenBand.load() == band)
        processor.listenBand.store(-1);
    // Clearing used is what frees the slot; the other writes reset dyn, gain and on for the slot's
    // next use.
    setParam(band, "used", 0.0f);
    setParam(band, "dyn", 0.0f);
    setParam(band, "gain", 0.0f);
    setParam(band, "on", 1.0f);
    selectBand(-1);
    update();
}

//==============================================================================
void EqDisplay::repaintReadout()
{
    // Only the read-out moved: the box it left and the box it goes to.
    auto area = shownReadout;
    // The old box (shownReadout) is taken before shownMouse moves, so both the old and the new box
    // get repainted.
    shownMouse = mousePos;
    const auto f = shownFrame();
    // With the pointer outside the plot, only the box the read-out leaves is repainted.
    if (f.contains(shownMouse))
    {
        const auto box = readoutBox(f, readoutWidth(f));
        area = area.isEmpty() ? box : area.getUnion(box);
    }
    if (!area.isEmpty())
        repaint(area.expanded(2.0f).getSmallestIntegerContainer());
}

void EqDisplay::mouseMove(const juce::MouseEvent& e)
{
    // The hit test uses the current frame, not the one last painted.
    const int hover = nodeAt(e.position);
    mousePos = e.position;
    setMouseCursor(hover >= 0 ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::CrosshairCursor);
    // A change of hovered node restyles the node and its curve, so it needs a full update.
    // Otherwise only the read-out moved.
    if (hover != hoverBand)
    {
        hoverBand = hover; // the hovered node and curve change look
        update();
    }
    else
    {
        repaintReadout();
    }
}

void EqDisplay::mouseExit(const juce::MouseEvent&)
{
    // mousePos is set before the repaint so the read-out box is computed from the new position.
    mousePos = {-1.0f, -1.0f};
    if (hoverBand >= 0)
    {
        hoverBand = -1;
        update();
    }
    else
    {
        repaintReadout();
    }
}

void EqDisplay::mouseDown(const juce::MouseEvent& e)
{
    // The badge is tested before the nodes, so a node under the badge cannot be grabbed there.
    if (rangeBadge.contains(e.getPosition()))
    {
        processor.setDisplayRange(nextRange(processor.getDisplayRange()));
        update();
        return;
    }

    const int hit = nodeAt(e.position);
    // A popup click over empty space does nothing. Over a node, it selects that node and then
    // opens its menu.
    if (e.mods.isPopupMenu())
    {
        if (hit < 0)
            return;
        selectBand(hit);
        showMenu(hit);
        return;
    }

    if (hit < 0)
    {
        selectBand(-1);
        return;
    }

    selectBand(hit);
    dragBand = hit;
    // The start values make the drag relative: the node keeps its offset from the pointer instead
    // of jumping to it.
    dragStartFreq = bandValue(hit, ids::kFreq);
    dragStartGain = bandValue(hit, ids::kGain);
    dragStartPos = e.position;
    // Both gestures are opened even for a shape without gain, because endDrag closes both.
    for (const auto* suffix : {"freq", "gain"})
        if (auto* parameter = bandParameter(hit, suffix))
            parameter->beginChangeGesture();
    update();
}

void EqDisplay::mouseDrag(const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    mousePos = e.position;
    const auto f = frame();
    // With shift, each pointer pixel moves the node 0.15 px. A 100 px move shifts the frequency as
    // far as 15 px would.
    const double fine = e.mods.isShiftDown() ? 0.15 : 1.0;

    // The node's x at the start plus the scaled travel, mapped back through xToFreq. This keeps
    // the log-frequency axis even under the pointer.
    const double x = f.freqToX(dragStartFreq) + (e.position.x - dragStartPos.x) * fine;
    writeDuringGesture(dragBand, "freq", juce::jlimit<double>(kMinFreq, kMaxFreq, f.xToFreq(x)));

    const int type = static_cast<int>(bandValue(dragBand, ids::kType));
    if (eq::isGainShape(type))
    {
        // Gain is drawn as gain × s / t, and the new y is mapped back by × t / s. For example,
        // with scaleRaw at 50 (s = 0.5) a 12 dB bell starts at 6 dB; dragging to 8 dB writes 16
        // dB. s never drops below 0.05.
        const double t = type == kTilt ? 2.0 : 1.0;
        const double s = std::max(scaleRaw->load() * 0.01, 0.05);
        const double y0 = f.dbToY(dragStartGain * s / t);
        const double y = y0 + (e.position.y - dragStartPos.y) * fine;
        writeDuringGesture(dragBand, "gain", juce::jlimit<double>(-kMaxGain, kMaxGain, f.yToDb(y) * t / s));
    }
    // When update repaints nothing wholesale, the read-out still has to follow the pointer.
    if (!update())
        repaintReadout();

    // The dragged node and its curve are painted now, in the same pass as the mouse event,
    // rather than when the window's repaint timer next runs: in a plug-in host that runs the
    // editor's events only in its idle callback (jalv.gtk3: 30 times a second), that timer runs
    // one idle later, and the node would trail the pointer by up to two idles. At most one such
    // paint every 8 ms, so a fast pointer cannot make the drag paint more often than a screen
    // shows.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // At most one forced paint per 8 ms, measured in milliseconds from the high-resolution
    // counter.
    if (now - lastDragPaint >= 8.0)
        if (auto* peer = getPeer())
        {
            lastDragPaint = now;
            peer->performAnyPendingRepaintsNow();
        }
}

void EqDisplay::endDrag()
{
    // Closes the same two gestures mouseDown opened.
    if (dragBand >= 0)
        for (const auto* suffix : {"freq", "gain"})
            if (auto* parameter = bandParameter(dragBand, suffix))
                parameter->endChangeGesture();
    dragBand = -1;
}

void EqDisplay::mouseUp(const juce::MouseEvent&)
{
    // Safe after a click that started no drag: dragBand is -1 and nothing is ended.
    endDrag();
    update();
}

void EqDisplay::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The mouseDown of this double-click has already cycled the range, so nothing more happens
    // here.
    if (rangeBadge.contains(e.getPosition()))
        return;

    const auto f = frame();
    const int hit = nodeAt(e.position, f);
    // A double-click on a node toggles its bypass instead of adding a band.
    if (hit >= 0)
    {
        setParam(hit, "on", bandValue(hit, ids::kOn) > 0.5f ? 0.0f : 1.0f);
        update();
        return;
    }

    if (f.contains(e.position))
    {
        int slot = -1;
        // Takes the lowest free slot. If all are in use, nothing is added and only the update
        // runs.
        for (int b = 0; b < ids::kNumBands && slot < 0; ++b)
            if (bandValue(b, ids::kUsed) < 0.5f)
                slot = b;

        if (slot >= 0)
        {
            // To the three digits the editor shows: the band holds what its read-out says.
            const auto hz = static_cast<float>(
                equi::roundFrequency(juce::jlimit<double>(kMinFreq, kMaxFreq, f.xToFreq(e.position.x))));
            int type = 0, slope = 1;
            float gain = 0.0f, q = 1.0f;
            // At or below 30 Hz a low cut is added, at or above 16 kHz a high cut, each with Q
            // 0.707, slope 3 and zero gain. For example, 20 Hz gives the low cut; 1 kHz gives a
            // bell at the pointer's dB.
            if (hz <= 30.0f || hz >= 16000.0f)
            {
                type = hz <= 30.0f ? kLowCut : kHighCut;
                q = 0.707f;
                slope = 3;
            }
            else
            {
                gain = static_cast<float>(juce::jlimit<double>(-kMaxGain, kMaxGain, f.yToDb(e.position.y)));
                // A click within ±0.4 dB of the zero line adds a flat band: 0.3 dB becomes 0.
                if (std::abs(gain) < 0.4f)
                    gain = 0.0f;
            }

            // The whole add is one undo step.
            const Edit edit(session, "Add " + bandName(slot));
            setParam(slot, "type", static_cast<float>(type));
            setParam(slot, "freq", hz);
            setParam(slot, "gain", gain);
            setParam(slot, "q", q);
            setParam(slot, "slope", static_cast<float>(slope));
            setParam(slot, "place", 0.0f);
            setParam(slot, "dyn", 0.0f);
            setParam(slot, "on", 1.0f);
            // The slot is marked used last, after all its settings are in place.
            setParam(slot, "used", 1.0f);
            selectBand(slot);
        }
    }
    update();
}

void EqDisplay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The node under the pointer, else the selected band, and only a band in use: the wheel
    // never edits a band the user cannot see selected.
    int target = nodeAt(e.position);
    // Falls back to the selected band only if it is still in use.
    if (target < 0 && selectedBand >= 0 && bandValue(selectedBand, ids::kUsed) > 0.5f)
        target = selectedBand;
    if (target < 0)
        return;

    // Reversed wheels are flipped so a turn in one direction always moves Q the same way.
    const float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // Q changes multiplicatively: a delta of 0.1 multiplies Q by about 1.13, and −0.1 divides it
    // by the same amount.
    const float q = bandValue(target, ids::kQ) * std::exp(1.2f * dy);
    // The merge key names the band, so wheel steps on different bands stay apart.
    const Edit edit(session, bandName(target) + " Q", "wheel " + juce::String(target));
    setParam(target, "q", juce::jlimit(kMinQ, kMaxQ, q));
    update();
}

//==============================================================================
juce::PopupMenu EqDisplay::buildMenu(int band) const
{
    // A snapshot of the band, used for the check marks.
    const auto b = processor.readBand(band);

    juce::PopupMenu menu;
    menu.addSectionHeader("Band " + juce::String(band + 1));

    juce::PopupMenu shapes;
    // Item IDs are offset by kMenuShape; applyMenuResult recovers the index by subtraction within
    // a range of 100.
    for (int i = 0; i < params::kTypeNames.size(); ++i)
        shapes.addItem(kMenuShape + i, params::kTypeNames[i], true, b.type == i);
    menu.addSubMenu("Shape", shapes);

    // The slope submenu appears only for types 1 to 6.
    if (b.type >= 1 && b.type <= 6)
    {
        juce::PopupMenu slopes;
        for (int i = 0; i < params::kSlopeNames.size(); ++i)
            slopes.addItem(kMenuSlope + i, params::kSlopeNames[i], true, b.slope == i);
        menu.addSubMenu("Slope", slopes);
    }

    juce::PopupMenu places;
    for (int i = 0; i < params::kPlaceNames.size(); ++i)
        places.addItem(kMenuPlace + i, params::kPlaceNames[i], true, b.place == i);
    menu.addSubMenu("Stereo placement", places);

    menu.addSeparator();
    // Dynamic is enabled only for gain shapes, and only while phaseRaw is at most 0.5.
    menu.addItem(kMenuDynamic, "Dynamic", eq::isGainShape(b.type) && phaseRaw->load() <= 0.5f, b.dyn);
    menu.addItem(kMenuBypass, "Bypass", true, !b.on);
    menu.addItem(kMenuSolo, "Solo", true, processor.listenBand.load() == band);
    menu.addSeparator();
    menu.addItem(kMenuCopy, "Copy", true, false);
    menu.addItem(kMenuPaste, "Paste", canPaste(), false);
    // With no free slot, Duplicate is shown greyed out with the reason.
    if (firstFreeSlot(processor) >= 0)
        menu.addItem(kMenuDuplicate, "Duplicate", true, false);
    else
        menu.addItem(kMenuDuplicate, "Duplicate (all 16 bands in use: delete one first)", false, false);
    menu.addSeparator();
    menu.addItem(kMenuDelete, "Delete band", true, false);
    return menu;
}

std::function<void(int)> EqDisplay::menuCallback(int band)
{
    // The menu is asynchronous and may answer after the display is gone. The SafePointer then
    // yields null and the result is dropped.
    return [safe = juce::Component::SafePointer<EqDisplay>(this), band](int result)
    {
        if (auto* display = safe.getComponent())
            display->applyMenuResult(band, result);
    };
}

void EqDisplay::showMenu(int band)
{
    // The menu window lives on the desktop, outside the editor: it takes the editor's look
    // only when handed it.
    auto menu = buildMenu(band);
    // Without this, the popup would use the default look.
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(), menuCallback(band));
}

void EqDisplay::applyMenuResult(int band, int result)
{
    // JUCE reports a dismissed menu as 0.
    if (result == 0)
        return;

    if (result >= kMenuShape && result < kMenuShape + 100)
        setParam(band, "type", static_cast<float>(result - kMenuShape));
    else if (result >= kMenuSlope && result < kMenuSlope + 100)
        setParam(band, "slope", static_cast<float>(result - kMenuSlope));
    else if (result >= kMenuPlace && result < kMenuPlace + 100)
        setParam(band, "place", static_cast<float>(result - kMenuPlace));
    else if (result == kMenuDynamic)
        setParam(band, "dyn", processor.readBand(band).dyn ? 0.0f : 1.0f);
    else if (result == kMenuBypass)
        setParam(band, "on", processor.readBand(band).on ? 0.0f : 1.0f);
    else if (result == kMenuSolo)
        processor.listenBand.store(processor.listenBand.load() == band ? -1 : band);
    else if (result == kMenuDelete)
        deleteBand(band);
    else if (result == kMenuCopy)
        copyBand(band);
    else if (result == kMenuPaste)
        pasteBand(band);
    else if (result == kMenuDuplicate)
        duplicateBand(band);
    update();
}

//==============================================================================
void EqDisplay::copyBand(int band)
{
    // Out-of-range bands are ignored. The clipboard is file-level, so every display in the process
    // shares it.
    if (band >= 0 && band < ids::kNumBands)
        clipboard = processor.readBand(band);
}

bool EqDisplay::canPaste() const
{
    return clipboard.has_value();
}

int EqDisplay::firstFreeSlot(const EqProcessor& p)
{
    // Returns the lowest unused slot, or -1 when all are in use.
    for (int b = 0; b < ids::kNumBands; ++b)
        if (!p.readBand(b).used)
            return b;
    return -1;
}

// What a paste or a duplicate carries over: shape, frequency, gain, Q, slope, placement and the
// dynamic settings, in that order.
void EqDisplay::writeSettings(int band, const eq::BandParams& c)
{
    // Neither used nor on is written, so a paste keeps the target's bypass state.
    setParam(band, "type", (float)c.type);
    setParam(band, "freq", static_cast<float>(c.freq));
    setParam(band, "gain", static_cast<float>(c.gain));
    setParam(band, "q", static_cast<float>(c.q));
    setParam(band, "slope", (float)c.slope);
    setParam(band, "place", (float)c.place);
    setParam(band, "dyn", c.dyn ? 1.0f : 0.0f);
    setParam(band, "thr", static_cast<float>(c.thr));
    setParam(band, "range", static_cast<float>(c.range));
}

void EqDisplay::pasteBand(int band)
{
    if (!clipboard || band < 0 || band >= ids::kNumBands)
        return;
    // The settings are copied out before the Edit opens.
    const auto c = *clipboard;
    const Edit edit(session, "Paste onto " + bandName(band));
    writeSettings(band, c);
    update();
}

int EqDisplay::duplicateBand(int band)
{
    // With no free slot, or a band out of range, nothing is written and -1 is returned.
    const int slot = firstFreeSlot(processor);
    if (slot < 0 || band < 0 || band >= ids::kNumBands)
        return -1;
    const auto c = processor.readBand(band);
    {
        const Edit edit(session, "Duplicate " + bandName(band));
        writeSettings(slot, c);
        setParam(slot, "on", c.on ? 1.0f : 0.0f);
        setParam(slot, "used", 1.0f); // last: the band appears fully formed
    }
    selectBand(slot);
    update();
    return slot;
}

bool EqDisplay::nudgeSelected(int semitones, int halfDecibels, bool fine)
{
    const int b = selectedBand;
    // Returns false when there is nothing selected, or the selection has been freed, so the caller
    // can tell.
    if (b < 0 || bandValue(b, ids::kUsed) < 0.5f)
        return false;
    // Successive nudges of one band share a merge key.
    const Edit edit(session, "Nudge " + bandName(b), "nudge " + juce::String(b));
    if (semitones != 0)
    {
        // Two coarse semitones from 1000 Hz give 1000 × 2^(2/12), about 1122 Hz. Fine steps give
        // about 1029 Hz.
        const float step = fine ? 0.25f : 1.0f; // a semitone, or a quarter of one
        const float f = bandValue(b, ids::kFreq) * std::pow(2.0f, step * (float)semitones / 12.0f);
        setParam(b, "freq", juce::jlimit(kMinFreq, kMaxFreq, f));
    }
    // Gain is nudged only for gain shapes; the frequency part still applies to any shape.
    if (halfDecibels != 0 && eq::isGainShape((int)bandValue(b, ids::kType)))
    {
        // Three half-decibel steps add 1.5 dB coarse, or 0.3 dB fine.
        const float step = fine ? 0.1f : 0.5f;
        const float g = bandValue(b, ids::kGain) + step * (float)halfDecibels;
        setParam(b, "gain", juce::jlimit(-kMaxGain, kMaxGain, g));
    }
    update();
    return true;
}

bool EqDisplay::deleteSelected()
{
    const int b = selectedBand;
    // Same guards as nudgeSelected. deleteBand then clears the selection itself.
    if (b < 0 || bandValue(b, ids::kUsed) < 0.5f)
        return false;
    deleteBand(b);
    return true;
}
