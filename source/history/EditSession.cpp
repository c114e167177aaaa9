#include "EditSession.h"

#include "Parameters.h"

#include <cmath>

namespace
{
const juce::Identifier kSlotsType{"ABSLOTS"};
const juce::Identifier kSlotType{"SLOT"};
const juce::Identifier kUserType{"USERPRESET"};
const juce::Identifier kParamType{"PARAM"};
const juce::Identifier kActive{"active"};
const juce::Identifier kName{"name"};
const juce::Identifier kCategory{"category"};
const juce::Identifier kId{"id"};
const juce::Identifier kValue{"value"};

const juce::String kFactoryTag = "f:";
const juce::String kUserTag = "u:";

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

EditSession::EditSession(juce::AudioProcessorValueTreeState& s, presets::Bank& b)
    : clock(nowMs)
    , state(s)
    , bank(b)
    , parameters(s.processor.getParameters())
{
    state.processor.addListener(this);
}

EditSession::~EditSession()
{
    state.processor.removeListener(this);
}

bool EditSession::isViewParameter(const juce::String& id)
{
    return id == ids::analyzer || id == ids::compare;
}

bool EditSession::listening() const
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return ignoring.load() == 0 && mm != nullptr && mm->isThisTheMessageThread();
}

void EditSession::sync()
{
    const auto restores = restoreCount.load();
    if (restores != seenRestores)
    {
        seenRestores = restores;
        steps.clear();
        pending = false;
        changed();
    }
    // A factory preset loaded from anywhere (a host's program change among them) ends the naming of
    // a user preset.
    if (bank.current() >= 0)
    {
        const juce::ScopedLock sl(lock);
        if (userPreset.isNotEmpty())
        {
            userPreset.clear();
            userValues.clear();
            changed();
        }
    }
}

std::vector<float> EditSession::liveValues() const
{
    std::vector<float> values;
    values.reserve((size_t)parameters.size());
    for (auto* p : parameters)
        values.push_back(p->getValue());
    return values;
}

history::Moment EditSession::capture()
{
    history::Moment m;
    m.values = liveValues();
    const juce::ScopedLock sl(lock);
    m.otherSlot = slots.other();
    m.slot = slots.active();
    if (bank.current() >= 0)
    {
        m.preset = (kFactoryTag + juce::String(bank.current())).toStdString();
    }
    else if (userPreset.isNotEmpty())
    {
        m.preset = (kUserTag + userPreset).toStdString();
        m.presetValues = userValues;
    }
    return m;
}

void EditSession::open()
{
    if (gesturesOpen == 0 && editDepth == 0)
    {
        sync();
        pendingBefore = capture();
        pending = true;
    }
}

void EditSession::closeIfDone()
{
    if (gesturesOpen > 0 || editDepth > 0 || !pending)
        return;
    pending = false;
    auto after = capture();
    auto before = std::move(pendingBefore);
    // Views and listening switches moved meanwhile are not part of the step.
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
            ranged != nullptr && isViewParameter(ranged->getParameterID()) &&
            (size_t)i < before.values.size() && (size_t)i < after.values.size())
            before.values[(size_t)i] = after.values[(size_t)i];

    juce::String key = editMergeKey;
    const auto name = editName.isNotEmpty() ? editName : autoName(before, after, key);
    editName.clear();
    editMergeKey.clear();
    if (steps.record(name.toStdString(), std::move(before), std::move(after), clock(), key.toStdString()))
        changed();
}

juce::String EditSession::autoName(const history::Moment& before, const history::Moment& after,
                                   juce::String& mergeKey) const
{
    juce::StringArray names;
    juce::String group;
    bool oneBand = true;
    int continuous = 0;
    juce::String lastId;
    for (int i = 0; i < parameters.size() && (size_t)i < before.values.size(); ++i)
    {
        if (before.values[(size_t)i] == after.values[(size_t)i])
            continue;
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        if (ranged == nullptr)
            continue;
        const auto name = ranged->getName(64);
        const auto prefix =
            name.startsWith("Band ")
                ? name.upToFirstOccurrenceOf(" ", true, false) +
                      name.fromFirstOccurrenceOf(" ", false, false).upToFirstOccurrenceOf(" ", false, false)
                : juce::String();
        if (names.isEmpty())
            group = prefix;
        else if (prefix != group || prefix.isEmpty())
            oneBand = false;
        names.add(name);
        lastId = ranged->getParameterID();
        if (!ranged->isDiscrete() && !ranged->isBoolean())
            ++continuous;
    }
    if (names.size() == 1)
    {
        // Turns of one continuous control in quick succession (a knob under the wheel) are one step.
        if (continuous == 1)
            mergeKey = "turn " + lastId;
        return names[0];
    }
    if (names.size() > 1 && oneBand && group.isNotEmpty())
    {
        if (names.size() == 2)
            return names[0] + " & " + names[1].fromFirstOccurrenceOf(group + " ", false, false);
        return group + " Settings";
    }
    if (names.isEmpty())
        return "Change A/B";
    return "Edit " + juce::String(names.size()) + " Settings";
}

void EditSession::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int)
{
    if (!listening())
        return;
    open();
    ++gesturesOpen;
}

void EditSession::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int)
{
    if (!listening() || gesturesOpen == 0)
        return;
    --gesturesOpen;
    closeIfDone();
}

void EditSession::beginEdit(const juce::String& name, const juce::String& mergeKey)
{
    open();
    if (editDepth++ == 0)
    {
        editName = name;
        editMergeKey = mergeKey;
    }
}

void EditSession::endEdit()
{
    if (editDepth == 0)
        return;
    --editDepth;
    closeIfDone();
}

bool EditSession::canUndo()
{
    sync();
    return steps.canUndo();
}

bool EditSession::canRedo()
{
    sync();
    return steps.canRedo();
}

juce::String EditSession::undoName()
{
    sync();
    return juce::String(steps.undoName());
}

juce::String EditSession::redoName()
{
    sync();
    return juce::String(steps.redoName());
}

int EditSession::historySize()
{
    sync();
    return (int)steps.size();
}

void EditSession::applyValues(const std::vector<float>& values)
{
    for (int i = 0; i < parameters.size() && (size_t)i < values.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        if (ranged == nullptr || isViewParameter(ranged->getParameterID()))
            continue;
        if (ranged->getValue() != values[(size_t)i])
            params::setAsGesture(*ranged, values[(size_t)i]);
    }
}

void EditSession::apply(const history::Moment& target, const history::Moment& from)
{
    const ScopedIgnore ignore(*this);
    for (int i = 0;
         i < parameters.size() && (size_t)i < target.values.size() && (size_t)i < from.values.size(); ++i)
    {
        const float value = target.values[(size_t)i];
        if (value != from.values[(size_t)i] && parameters[i]->getValue() != value)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]))
                params::setAsGesture(*ranged, value);
    }

    const juce::String preset(target.preset);
    if (preset.startsWith(kFactoryTag))
    {
        const int index = preset.substring(kFactoryTag.length()).getIntValue();
        if (bank.current() != index)
            bank.restoreCurrent(index);
    }
    else if (bank.current() >= 0)
    {
        bank.restoreCurrent(-1);
    }

    const juce::ScopedLock sl(lock);
    slots.set(target.slot, target.otherSlot);
    userPreset = preset.startsWith(kUserTag) ? preset.substring(kUserTag.length()) : juce::String();
    userValues = target.presetValues;
}

bool EditSession::undo()
{
    sync();
    if (gesturesOpen > 0 || editDepth > 0)
        return false; // never in the middle of an edit
    const auto* step = steps.undo();
    if (step == nullptr)
        return false;
    apply(step->before, step->after);
    changed();
    return true;
}

bool EditSession::redo()
{
    sync();
    if (gesturesOpen > 0 || editDepth > 0)
        return false;
    const auto* step = steps.redo();
    if (step == nullptr)
        return false;
    apply(step->after, step->before);
    changed();
    return true;
}

int EditSession::activeSlot() const
{
    const juce::ScopedLock sl(lock);
    return slots.active();
}

void EditSession::switchSlot(int slot)
{
    if (slot == activeSlot())
        return;
    const ScopedEdit edit(*this, "Switch to " + slotName(slot));
    std::optional<std::vector<float>> next;
    {
        const juce::ScopedLock sl(lock);
        next = slots.switchTo(slot, liveValues());
    }
    if (next)
        applyValues(*next);
    changed();
}

void EditSession::copySlot(int from, int to)
{
    const ScopedEdit edit(*this, "Copy " + slotName(from) + " to " + slotName(to));
    std::optional<std::vector<float>> next;
    {
        const juce::ScopedLock sl(lock);
        next = slots.copy(from, to, liveValues());
    }
    if (next)
        applyValues(*next);
    changed();
}

void EditSession::loadFactory(int index)
{
    if (index < 0 || index >= bank.size())
        return;
    const auto& p = bank.getPresets()[(size_t)index];
    const ScopedEdit edit(*this, "Load preset " + p.category + ": " + p.name);
    bank.load(index);
    const juce::ScopedLock sl(lock);
    userPreset.clear();
    userValues.clear();
    changed();
}

juce::Result EditSession::loadUser(const presets::UserPreset& preset)
{
    std::unique_ptr<juce::XmlElement> xml;
    if (auto r = presets::PresetLibrary::read(preset.file, xml); r.failed())
        return juce::Result::fail(preset.label() + ": " + r.getErrorMessage());
    const ScopedEdit edit(*this, "Load preset " + preset.label());
    presets::applyPresetState(state, bank.getKeep(), *xml);
    bank.restoreCurrent(-1);
    const juce::ScopedLock sl(lock);
    userPreset = preset.label();
    userValues = bank.values();
    changed();
    return juce::Result::ok();
}

juce::String EditSession::currentUserPreset()
{
    sync();
    const juce::ScopedLock sl(lock);
    return userPreset;
}

std::vector<float> EditSession::userPresetValues()
{
    const juce::ScopedLock sl(lock);
    return userValues;
}

void EditSession::userPresetSaved(const juce::String& label)
{
    bank.restoreCurrent(-1);
    const juce::ScopedLock sl(lock);
    userPreset = label;
    userValues = bank.values();
    changed();
}

void EditSession::userPresetMoved(const juce::String& from, const juce::String& to)
{
    const juce::ScopedLock sl(lock);
    if (userPreset.isEmpty() || userPreset != from)
        return;
    userPreset = to;
    if (to.isEmpty())
        userValues.clear();
    changed();
}

//==============================================================================
juce::ValueTree EditSession::valuesTree(const juce::Identifier& type, const std::vector<float>& values) const
{
    juce::ValueTree tree(type);
    for (int i = 0; i < parameters.size() && (size_t)i < values.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]))
        {
            juce::ValueTree param(kParamType);
            param.setProperty(kId, ranged->getParameterID(), nullptr);
            param.setProperty(kValue, (double)ranged->convertFrom0to1(values[(size_t)i]), nullptr);
            tree.appendChild(param, nullptr);
        }
    return tree;
}

std::vector<float> EditSession::valuesFrom(const juce::ValueTree& tree, const std::vector<float>& base) const
{
    auto values = base;
    for (int i = 0; i < parameters.size() && (size_t)i < values.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]))
        {
            const auto child = tree.getChildWithProperty(kId, ranged->getParameterID());
            if (!child.isValid() || !child.hasProperty(kValue))
                continue;
            const double v = child.getProperty(kValue);
            if (std::isfinite(v))
                values[(size_t)i] = ranged->convertTo0to1(static_cast<float>(v));
        }
    return values;
}

void EditSession::addToState(juce::ValueTree& tree)
{
    const auto live = liveValues();
    const juce::ScopedLock sl(lock);
    // Until A/B is used both slots hold the same: the state stays as it always was.
    const bool slotsUsed = slots.active() != presets::AbSlots::kA || !slots.other().empty();
    juce::ValueTree ab(kSlotsType);
    ab.setProperty(kActive, slotName(slots.active()), nullptr);
    for (const int s : {presets::AbSlots::kA, presets::AbSlots::kB})
    {
        const bool playing = s == slots.active();
        auto slot = valuesTree(kSlotType, playing || slots.other().empty() ? live : slots.other());
        slot.setProperty(kName, slotName(s), nullptr);
        ab.appendChild(slot, nullptr);
    }
    if (slotsUsed)
        tree.appendChild(ab, nullptr);

    if (userPreset.isNotEmpty() && bank.current() < 0)
    {
        // userValues lists the parameters a preset controls (as the bank's values() does): every
        // parameter is written, those a preset keeps with their live values.
        auto all = live;
        size_t next = 0;
        const auto& keep = bank.getKeep();
        for (int i = 0; i < parameters.size() && (size_t)i < all.size() && next < userValues.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
                ranged != nullptr && !keep.contains(ranged->getParameterID()))
                all[(size_t)i] = userValues[next++];
        auto user = valuesTree(kUserType, all);
        user.setProperty(kCategory, userPreset.upToFirstOccurrenceOf(": ", false, false), nullptr);
        user.setProperty(kName, userPreset.fromFirstOccurrenceOf(": ", false, false), nullptr);
        tree.appendChild(user, nullptr);
    }
}

void EditSession::takeFromState(juce::ValueTree& tree)
{
    const juce::ScopedLock sl(lock);
    restoredSlots = tree.getChildWithName(kSlotsType).createCopy();
    restoredUser = tree.getChildWithName(kUserType).createCopy();
    for (const auto& type : {kSlotsType, kUserType})
        for (auto child = tree.getChildWithName(type); child.isValid(); child = tree.getChildWithName(type))
            tree.removeChild(child, nullptr);
}

void EditSession::restored()
{
    const auto live = liveValues();
    {
        const juce::ScopedLock sl(lock);
        int active = presets::AbSlots::kA;
        std::vector<float> other;
        if (restoredSlots.isValid())
        {
            active = restoredSlots.getProperty(kActive).toString() == "B" ? presets::AbSlots::kB
                                                                          : presets::AbSlots::kA;
            const auto stored = restoredSlots.getChildWithProperty(kName, slotName(1 - active));
            if (stored.isValid())
                other = valuesFrom(stored, live);
        }
        slots.set(active, std::move(other));

        userPreset.clear();
        userValues.clear();
        const auto category = restoredUser.getProperty(kCategory).toString();
        const auto name = restoredUser.getProperty(kName).toString();
        if (bank.current() < 0 && presets::PresetLibrary::checkName(category, true).isEmpty() &&
            presets::PresetLibrary::checkName(name).isEmpty())
        {
            userPreset = category + ": " + name;
            // What the preset loaded, as the bank's values() lists them (the parameters it controls).
            const auto all = valuesFrom(restoredUser, live);
            const auto& keep = bank.getKeep();
            for (int i = 0; i < parameters.size() && (size_t)i < all.size(); ++i)
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
                    ranged != nullptr && !keep.contains(ranged->getParameterID()))
                    userValues.push_back(all[(size_t)i]);
        }
        restoredSlots = {};
        restoredUser = {};
    }
    restoreCount.fetch_add(1);
    changed();
}
