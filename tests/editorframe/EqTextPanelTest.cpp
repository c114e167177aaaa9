// The editor's parametric-EQ text import and export: a file dropped on the display, the message
// panel for a file with problems, and the single edit an import applies.

#include "Parameters.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

namespace
{
struct EqTextEditor : ::testing::Test
{
    EqProcessor processor;
    EqEditor editor{processor};
    juce::TemporaryFile folderFile;
    juce::File folder = folderFile.getFile();

    EqTextEditor() { folder.createDirectory(); }
    ~EqTextEditor() override { folder.deleteRecursively(); }

    juce::File write(const juce::String& name, const juce::String& text)
    {
        auto f = folder.getChildFile(name);
        f.replaceWithText(text);
        return f;
    }

    float plain(const juce::String& id)
    {
        auto* p = processor.apvts.getParameter(id);
        return p->convertFrom0to1(p->getValue());
    }

    std::vector<float> all()
    {
        std::vector<float> v;
        for (auto* p : processor.getParameters())
            v.push_back(p->getValue());
        return v;
    }

    juce::Point<int> onDisplay() const { return editor.getDisplaySection().getCentre(); }
};

const char* kGood = "Preamp: -3.5 dB\nFilter 1: ON PK Fc 120 Hz Gain -4 dB Q 2\nFilter 2: OFF HSC Fc 8000 Hz "
                    "Gain 2 dB Q 0.7\n";
} // namespace

// A .txt dropped on the display is imported as one edit; elsewhere, or another kind of file, is not.
TEST_F(EqTextEditor, DroppedFileOnTheDisplayIsImported)
{
    const auto good = write("good.txt", kGood);
    EXPECT_TRUE(editor.isInterestedInFileDrag({good.getFullPathName()}));
    EXPECT_FALSE(editor.isInterestedInFileDrag({folder.getChildFile("take.wav").getFullPathName()}));

    int edits = 0;
    auto& panel = editor.getEqTextPanel();
    panel.applyEdit = [&](const std::vector<presets::Value>& values)
    {
        ++edits;
        presets::applyValues(processor.apvts, values);
    };

    const auto before = all();
    editor.filesDropped({good.getFullPathName()}, 20, 20); // on the header, not the display
    EXPECT_EQ(all(), before);

    processor.setCurrentProgram(15); // four bands in use, which the import replaces
    editor.filesDropped({folder.getChildFile("take.wav").getFullPathName(), good.getFullPathName()},
                        onDisplay().x, onDisplay().y);
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(plain("b1_used"), 1.0f);
    EXPECT_NEAR(plain("b1_freq"), 120.0f, 1e-3f);
    EXPECT_EQ(plain("b1_gain"), -4.0f);
    EXPECT_EQ(plain("b2_on"), 0.0f);
    EXPECT_EQ(plain("b2_type"), 3.0f);
    EXPECT_EQ(plain("b3_used"), 0.0f);
    EXPECT_EQ(plain("b4_used"), 0.0f);
    EXPECT_FLOAT_EQ(plain("output"), -3.5f);
}

// A file with problems changes nothing; the panel lists them and applies the rest only when asked.
TEST_F(EqTextEditor, ProblemsAreShownAndNothingChangesUntilAgreed)
{
    juce::String text = "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter 2: ON XX Fc 200 Hz\n"
                        "Filter 3: ON PK Fc 50000 Hz Gain 1 dB Q 1\nFilter 4: ON NO Fc 60 Hz Q 9\n";
    const auto bad = write("bad.txt", text);
    const auto before = all();
    auto& panel = editor.getEqTextPanel();
    panel.importFile(bad);

    EXPECT_EQ(all(), before);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getTitle(), "bad.txt was not imported");
    ASSERT_EQ(panel.getLines().size(), 2);
    EXPECT_TRUE(panel.getLines()[0].startsWith("line 2: found filter type 'xx'"));
    EXPECT_TRUE(panel.getLines()[1].startsWith("line 3: found Fc 50000 Hz"));
    EXPECT_TRUE(panel.canApplyPart());

    // The panel is drawn over the display in the editor's look.
    EXPECT_TRUE(editor.getDisplay().getBounds().contains(panel.getBounds()));

    // The filters keep their numbers as band slots.
    panel.applyPart();
    EXPECT_EQ(plain("b1_gain"), 3.0f);
    EXPECT_EQ(plain("b2_used"), 0.0f);
    EXPECT_EQ(plain("b3_used"), 0.0f);
    EXPECT_EQ(plain("b4_type"), 5.0f);
    EXPECT_FALSE(panel.canApplyPart());
    panel.dismiss();
    EXPECT_FALSE(panel.isVisible());

    // Dismissed without agreeing: nothing at all.
    const auto after = all();
    panel.importFile(bad);
    panel.dismiss();
    panel.applyPart();
    EXPECT_EQ(all(), after);

    // A file that cannot be read at all offers nothing to apply.
    panel.importFile(folder.getChildFile("missing.txt"));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.canApplyPart());
    EXPECT_EQ(panel.getLines()[0], "found no such file, expected an existing text file");
}

// Export writes the current bands; importing that file gives them back.
TEST_F(EqTextEditor, ExportedFileImportsBack)
{
    processor.setCurrentProgram(16); // "Air & Weight": two shelves
    auto& panel = editor.getEqTextPanel();
    const auto target = folder.getChildFile("out.txt");
    target.replaceWithText("an older export\n");
    ASSERT_TRUE(panel.exportFile(target));
    const auto text = target.loadFileAsString();
    EXPECT_TRUE(text.contains("Filter 1: ON  LSC  Fc 60 Hz Gain 1.5 dB Q 0.71\n")) << text;
    EXPECT_TRUE(text.contains("Filter 2: ON  HSC  Fc 16000 Hz Gain 2 dB Q 0.71\n")) << text;

    const auto exported = all();
    processor.setCurrentProgram(0);
    panel.importFile(target);
    EXPECT_EQ(all(), exported);

    EXPECT_FALSE(panel.exportFile(folder.getChildFile("no/such/folder/out.txt")));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getTitle(), "Export failed");
}
