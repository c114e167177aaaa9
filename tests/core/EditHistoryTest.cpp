#include "history/EditHistory.h"

#include <gtest/gtest.h>

using history::EditHistory;
using history::Moment;

namespace
{
Moment at(float v, int slot = 0)
{
    Moment m;
    m.values = {v, 0.5f};
    m.slot = slot;
    return m;
}
} // namespace

TEST(EditHistory, UndoRedoWalkTheStepsAndANewEditCutsRedo)
{
    EditHistory h;
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());
    EXPECT_EQ(h.undo(), nullptr);
    EXPECT_EQ(h.redo(), nullptr);

    ASSERT_TRUE(h.record("Band 3 Gain", at(0.1f), at(0.2f), 0.0));
    ASSERT_TRUE(h.record("Band 3 Q", at(0.2f), at(0.3f), 1000.0));
    EXPECT_EQ(h.undoName(), "Band 3 Q");

    const auto* step = h.undo();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->before, at(0.2f));
    EXPECT_EQ(h.undoName(), "Band 3 Gain");
    EXPECT_EQ(h.redoName(), "Band 3 Q");

    step = h.redo();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->after, at(0.3f));
    EXPECT_FALSE(h.canRedo());

    h.undo();
    h.undo();
    ASSERT_TRUE(h.record("Output", at(0.1f), at(0.9f), 2000.0));
    EXPECT_FALSE(h.canRedo());
    EXPECT_EQ(h.size(), 1u);
    EXPECT_EQ(h.undoName(), "Output");

    // An edit that changed nothing, not even the slot, is no step.
    EXPECT_FALSE(h.record("Nothing", at(0.9f), at(0.9f), 3000.0));
    EXPECT_TRUE(h.record("Switch to B", at(0.9f, 0), at(0.9f, 1), 3000.0));

    h.clear();
    EXPECT_FALSE(h.canUndo());
    EXPECT_EQ(h.size(), 0u);
}

TEST(EditHistory, MergeRules)
{
    struct Case
    {
        const char* what;
        const char* firstKey;
        const char* secondKey;
        double gapMs;
        bool undoBetween;
        size_t steps;
    };
    const Case cases[] = {
        {"same key inside the window", "wheel b3", "wheel b3", 400.0, false, 1},
        {"same key after the window", "wheel b3", "wheel b3", 600.0, false, 2},
        {"another key", "wheel b3", "wheel b4", 100.0, false, 2},
        {"no key", "", "", 100.0, false, 2},
        {"undo ends the burst", "wheel b3", "wheel b3", 100.0, true, 1},
    };
    for (const auto& c : cases)
    {
        EditHistory h;
        h.record("first", at(0.1f), at(0.2f), 1000.0, c.firstKey);
        if (c.undoBetween)
            h.undo();
        h.record("second", at(0.2f), at(0.3f), 1000.0 + c.gapMs, c.secondKey);
        EXPECT_EQ(h.size(), c.steps) << c.what;
        EXPECT_EQ(h.undoName(), c.steps == 1 && !c.undoBetween ? "first" : "second") << c.what;
    }
}

TEST(EditHistory, ABurstKeepsItsStartAndExtendsFromItsLastTurn)
{
    EditHistory h;
    for (int i = 0; i < 10; ++i) // 10 turns 300 ms apart: 2.7 s in all, still one burst
        h.record("Band 3 Q", at(0.1f * (float)i), at(0.1f * (float)(i + 1)), 300.0 * i, "wheel b3");
    ASSERT_EQ(h.size(), 1u);
    const auto* step = h.undo();
    EXPECT_EQ(step->before, at(0.0f));
    EXPECT_EQ(step->after, at(1.0f));

    // Up and back down again leaves nothing to undo.
    EditHistory back;
    back.record("Nudge Band 1", at(0.5f), at(0.6f), 0.0, "nudge b1");
    back.record("Nudge Band 1", at(0.6f), at(0.5f), 100.0, "nudge b1");
    EXPECT_FALSE(back.canUndo());
}

TEST(EditHistory, KeepsItsLimitDroppingTheOldest)
{
    EditHistory h;
    ASSERT_GE(h.limit(), 200u);
    const int total = (int)h.limit() + 50;
    for (int i = 0; i < total; ++i)
        h.record("step " + std::to_string(i), at((float)i), at((float)i + 1.0f), 1000.0 * i);
    EXPECT_EQ(h.size(), h.limit());

    const Moment* oldest = nullptr;
    while (const auto* step = h.undo())
        oldest = &step->before;
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(*oldest, at(50.0f));

    EditHistory small(3);
    for (int i = 0; i < 5; ++i)
        small.record("s", at((float)i), at((float)i + 1.0f), 1000.0 * i);
    EXPECT_EQ(small.size(), 3u);
}
