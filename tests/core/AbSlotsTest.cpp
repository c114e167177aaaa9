#include "presets/AbSlots.h"

#include <gtest/gtest.h>

using presets::AbSlots;

TEST(AbSlots, SwitchingKeepsEachSlotsSetting)
{
    const std::vector<float> a{0.1f, 0.2f}, b{0.7f, 0.8f};
    AbSlots slots;
    EXPECT_EQ(slots.active(), AbSlots::kA);
    EXPECT_TRUE(slots.other().empty());

    // B starts equal to A.
    auto next = slots.switchTo(AbSlots::kB, a);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, a);
    EXPECT_EQ(slots.active(), AbSlots::kB);

    // B is edited, then A comes back and B is kept.
    next = slots.switchTo(AbSlots::kA, b);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, a);
    EXPECT_EQ(slots.other(), b);
    next = slots.switchTo(AbSlots::kB, a);
    EXPECT_EQ(*next, b);

    EXPECT_FALSE(slots.switchTo(AbSlots::kB, b).has_value()) << "already playing";
    EXPECT_FALSE(slots.switchTo(2, b).has_value()) << "not a slot";
    EXPECT_FALSE(slots.switchTo(-1, b).has_value()) << "not a slot";
    EXPECT_EQ(slots.active(), AbSlots::kB);
}

TEST(AbSlots, CopyOntoTheOtherOrThePlayingSlot)
{
    const std::vector<float> a{0.1f}, b{0.9f};
    AbSlots slots;
    slots.set(AbSlots::kA, b); // A plays a, B holds b

    // Onto the slot that is not playing: it takes the live setting, nothing to apply.
    EXPECT_FALSE(slots.copy(AbSlots::kA, AbSlots::kB, a).has_value());
    EXPECT_EQ(slots.other(), a);

    // Onto the playing slot: the parameters take the other slot's setting.
    slots.set(AbSlots::kA, b);
    auto apply = slots.copy(AbSlots::kB, AbSlots::kA, a);
    ASSERT_TRUE(apply.has_value());
    EXPECT_EQ(*apply, b);
    EXPECT_EQ(slots.other(), b);
    EXPECT_EQ(slots.active(), AbSlots::kA);

    EXPECT_FALSE(slots.copy(AbSlots::kA, AbSlots::kA, a).has_value());
    EXPECT_FALSE(slots.copy(AbSlots::kA, 5, a).has_value());

    slots.set(7, b);
    EXPECT_EQ(slots.active(), AbSlots::kA) << "an invalid slot reads as A";
    slots.reset();
    EXPECT_TRUE(slots.other().empty());
}
