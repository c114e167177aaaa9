#pragma once

#include <optional>
#include <vector>

// Two complete settings, A and B. The slot that plays lives in the parameters themselves; this
// store keeps the other one, so a switch is nothing more than applying the other setting like any
// other parameter change (glides and the linear-phase cross-fade make it click-free). Plain C++:
// a setting is the normalised value of every parameter in the processor's order. Used on the
// message thread; the owner guards it when a host saves or restores from another thread.
namespace presets
{
class AbSlots
{
public:
    static constexpr int kA = 0;
    static constexpr int kB = 1;

    int active() const noexcept { return playing; }

    // The setting of the slot that is not playing; empty while it equals the playing one (a fresh
    // instance, or a state saved before there were two slots).
    const std::vector<float>& other() const noexcept { return stored; }

    // Makes `slot` the one that plays. The live setting stays with the slot being left; returns
    // the setting to apply to the parameters, or nothing when `slot` already plays (or is not
    // a slot).
    std::optional<std::vector<float>> switchTo(int slot, const std::vector<float>& live);

    // Copies slot `from` onto slot `to`. When `to` is the one playing, returns the setting to
    // apply to the parameters; when it is the other one, it simply takes the live setting.
    std::optional<std::vector<float>> copy(int from, int to, const std::vector<float>& live);

    // Puts the store back as it was: `slot` playing and `other` in the other slot (a restored
    // state, an undo). An invalid slot means A.
    void set(int slot, std::vector<float> other);

    // Both slots equal, A playing.
    void reset() { set(kA, {}); }

private:
    static bool isSlot(int s) noexcept { return s == kA || s == kB; }

    int playing = kA;
    std::vector<float> stored;
};
} // namespace presets
