#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class EditSession;

// The header's edit controls: undo and redo, the A/B pair and the copy between them. Each is a
// small rack button in a dark well like the selectors'. The bar only calls the session; refresh()
// (on the editor's timer) follows the session's generation and costs nothing while it stands.
class EditBar : public juce::Component
{
public:
    explicit EditBar(EditSession& session);
    ~EditBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Brings the enabling, the tooltips and the lit slot up to date when the session changed.
    void refresh();

    // A small push button drawn like the selectors' segments, with a glyph or a caption.
    class PlateButton : public juce::Button
    {
    public:
        enum class Glyph
        {
            none,
            undo,
            redo
        };
        PlateButton(const juce::String& caption, Glyph glyph);
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

    private:
        Glyph glyph;
    };

    PlateButton& getUndoButton() noexcept { return undoButton; }
    PlateButton& getRedoButton() noexcept { return redoButton; }
    PlateButton& getSlotButton(int slot) noexcept { return slot == 0 ? aButton : bButton; }
    PlateButton& getCopyButton() noexcept { return copyButton; }

    // Width the bar needs at its usual height.
    static constexpr int kWidth = 204;
    static constexpr int kHeight = 28;

private:
    EditSession& session;
    PlateButton undoButton{"Undo", PlateButton::Glyph::undo};
    PlateButton redoButton{"Redo", PlateButton::Glyph::redo};
    PlateButton aButton{"A", PlateButton::Glyph::none};
    PlateButton bButton{"B", PlateButton::Glyph::none};
    PlateButton copyButton{"A>B", PlateButton::Glyph::none};
    juce::uint32 shownGeneration = 0;
    bool shownOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditBar)
};
