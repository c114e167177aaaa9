// Needs a real X display (CTest runs it on a private Xvfb): the preset menu's EQ text items open
// the file chooser as a real window; a file chosen there is imported, and the export lands where
// the chooser says.

#include "MessagePump.h"
#include "PluginEditor.h"
#include "XErrors.h"

#include <gtest/gtest.h>

using editortest::pumpMessages;

namespace
{
juce::FileChooserDialogBox* openChooser()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i)))
            if (box->isShowing())
                return box;
    return nullptr;
}

template <typename T>
T* findChild(juce::Component& parent, const std::function<bool(T&)>& wanted)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*>(c); t != nullptr && wanted(*t))
            return t;
        if (auto* t = findChild<T>(*c, wanted))
            return t;
    }
    return nullptr;
}

// Pumps until the chooser is up, names the file in it and presses its action button.
bool chooseInDialog(const juce::File& file, const juce::String& verb)
{
    juce::FileChooserDialogBox* box = nullptr;
    for (int i = 0; i < 200 && (box = openChooser()) == nullptr; ++i)
        pumpMessages(10);
    if (box == nullptr)
        return false;
    auto* browser = findChild<juce::FileBrowserComponent>(*box, [](auto&) { return true; });
    auto* action = findChild<juce::TextButton>(*box, [&](auto& b) { return b.getButtonText() == verb; });
    if (browser == nullptr || action == nullptr)
        return false;
    browser->setRoot(file.getParentDirectory());
    browser->setFileName(file.getFileName());
    pumpMessages(50);
    action->triggerClick();
    for (int i = 0; i < 200 && openChooser() != nullptr; ++i)
        pumpMessages(10);
    return openChooser() == nullptr;
}
} // namespace

TEST(RealEqText, ImportAndExportThroughTheFileChooser)
{
    windowtest::recordXErrors();
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "no X display: run this under Xvfb";

    juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE(folder.createDirectory());
    const auto source = folder.getChildFile("room.txt");
    source.replaceWithText("Preamp: -2 dB\nFilter 1: ON PK Fc 63 Hz Gain -7.5 dB Q 5\n"
                           "Filter 2: ON LSC Fc 120 Hz Gain 3 dB Q 0.71\n");

    EqProcessor processor;
    auto editor = std::make_unique<EqEditor>(processor);
    editor->setTopLeftPosition(40, 40);
    editor->setVisible(true);
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    pumpMessages(50);
    editor->getEqTextPanel().useNativeChooser = false;
    auto& bar = editor->getPresetBar();

    bar.menuClosed(presets::PresetBar::kImportTextItem);
    ASSERT_TRUE(chooseInDialog(source, "Open"));
    pumpMessages(50);
    const auto plain = [&](const char* id)
    {
        auto* p = processor.apvts.getParameter(id);
        return p->convertFrom0to1(p->getValue());
    };
    EXPECT_EQ(plain("b1_used"), 1.0f);
    EXPECT_NEAR(plain("b1_freq"), 63.0f, 1e-3f);
    EXPECT_EQ(plain("b1_gain"), -7.5f);
    EXPECT_EQ(plain("b2_type"), 1.0f);
    EXPECT_FLOAT_EQ(plain("output"), -2.0f);

    const auto target = folder.getChildFile("back.txt");
    bar.menuClosed(presets::PresetBar::kExportTextItem);
    ASSERT_TRUE(chooseInDialog(target, "Save"));
    pumpMessages(50);
    const auto text = target.loadFileAsString();
    EXPECT_TRUE(text.contains("Preamp: -2 dB\nFilter 1: ON  PK   Fc 63 Hz Gain -7.5 dB Q 5\n"
                              "Filter 2: ON  LSC  Fc 120 Hz Gain 3 dB Q 0.71\n"))
        << text;

    editor.reset();
    pumpMessages(20);
    folder.deleteRecursively();
    for (const auto& error : windowtest::xErrors())
        EXPECT_TRUE(windowtest::isMissingWindowManagerAtom(error)) << windowtest::describe(error);
}
