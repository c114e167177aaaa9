#include "AbSlots.h"

#include <utility>

namespace presets
{
std::optional<std::vector<float>> AbSlots::switchTo(int slot, const std::vector<float>& live)
{
    if (!isSlot(slot) || slot == playing)
        return std::nullopt;
    auto next = stored.empty() ? live : std::move(stored);
    stored = live;
    playing = slot;
    return next;
}

std::optional<std::vector<float>> AbSlots::copy(int from, int to, const std::vector<float>& live)
{
    if (!isSlot(from) || !isSlot(to) || from == to)
        return std::nullopt;
    if (to != playing)
    {
        stored = live;
        return std::nullopt;
    }
    return stored.empty() ? live : stored;
}

void AbSlots::set(int slot, std::vector<float> other)
{
    playing = isSlot(slot) ? slot : kA;
    stored = std::move(other);
}
} // namespace presets
