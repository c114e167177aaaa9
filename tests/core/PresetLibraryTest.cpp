#include "TestHelpers.h"

#include "presets/PresetLibrary.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using presets::PresetLibrary;
using testing_helpers::plain;
using testing_helpers::setPlain;

namespace
{
class PresetLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("tiru2-library-" +
                                 juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        ASSERT_TRUE(base.createDirectory());
        root = base.getChildFile("TIRU2 EQ/Presets");
    }
    void TearDown() override
    {
        ::chmod(base.getFullPathName().toRawUTF8(), 0755);
        base.deleteRecursively();
    }

    // A state with band 1 at the given gain, as the processor writes it.
    std::unique_ptr<juce::XmlElement> stateWithGain(float gain)
    {
        EqProcessor p;
        setPlain(p, "b1_used", 1.0f);
        setPlain(p, "b1_gain", gain);
        return presets::presetState(p.apvts);
    }

    juce::File base, root;
};

// Fails the first write halfway, as a full disk would.
class FailingLibrary : public PresetLibrary
{
public:
    using PresetLibrary::PresetLibrary;

protected:
    bool writeAll(int fd, const char* data, size_t size) override
    {
        PresetLibrary::writeAll(fd, data, size / 2);
        errno = ENOSPC;
        return false;
    }
};
} // namespace

TEST_F(PresetLibraryTest, SavedPresetsComeBackByCategoryAndNameWithAnyUnicode)
{
    PresetLibrary lib(root);
    EXPECT_TRUE(lib.scan().presets.empty()) << "a missing folder is an empty library";

    const juce::String names[] = {juce::CharPointer_UTF8("Voix claire \xc3\xa9t\xc3\xa9"),
                                  juce::CharPointer_UTF8("\xe6\xb7\xb7\xe9\x9f\xb3 \xf0\x9f\x8e\xb8"),
                                  "Plain"};
    for (int i = 0; i < 3; ++i)
    {
        const auto r =
            lib.save(i == 2 ? juce::String("User") : juce::String(juce::CharPointer_UTF8("Stimme \xc3\x9c")),
                     names[i], *stateWithGain(1.0f + (float)i), false);
        ASSERT_TRUE(r.wasOk()) << names[i] << ": " << r.getErrorMessage();
    }

    const auto scan = lib.scan();
    EXPECT_TRUE(scan.problems.empty());
    ASSERT_EQ(scan.presets.size(), 3u);
    EXPECT_EQ(scan.presets[0].category, juce::String(juce::CharPointer_UTF8("Stimme \xc3\x9c")));
    EXPECT_EQ(scan.presets[2].label(), "User: Plain");
    EXPECT_EQ(scan.presets[2].file, root.getChildFile("User/Plain.tiru2preset"));

    // The file is the state as readable XML, and loading it sets what a preset controls.
    const auto text = scan.presets[2].file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml")) << text.substring(0, 40);
    EXPECT_TRUE(text.contains("\n")) << "one element per line, for diffs";
    std::unique_ptr<juce::XmlElement> state;
    ASSERT_TRUE(PresetLibrary::read(scan.presets[2].file, state).wasOk());

    EqProcessor p;
    setPlain(p, "b5_used", 1.0f);
    setPlain(p, "phase", 1.0f);
    presets::applyPresetState(p.apvts, p.bank.getKeep(), *state);
    EXPECT_FLOAT_EQ(plain(p, "b1_gain"), 3.0f);
    EXPECT_EQ(plain(p, "b1_used"), 1.0f);
    EXPECT_EQ(plain(p, "b5_used"), 0.0f) << "what the preset does not set returns to its default";
    EXPECT_EQ(plain(p, "phase"), 1.0f) << "kept parameters stay";

    // Found by "Category: Name" or by the name alone.
    EXPECT_EQ(PresetLibrary::find(scan, "User: Plain").size(), 1u);
    EXPECT_EQ(PresetLibrary::find(scan, names[0]).size(), 1u);
    EXPECT_TRUE(PresetLibrary::find(scan, "plain").empty());

    // Saving again needs leave to replace.
    EXPECT_TRUE(lib.save("User", "Plain", *stateWithGain(5.0f), false).failed());
    EXPECT_TRUE(lib.save("User", "Plain", *stateWithGain(5.0f), true).wasOk());
    ASSERT_TRUE(PresetLibrary::read(scan.presets[2].file, state).wasOk());
    EXPECT_TRUE(state->toString().contains("value=\"5.0\""));
}

TEST_F(PresetLibraryTest, BadFilesAreLeftOutWithAReasonAndNeverStall)
{
    PresetLibrary lib(root);
    ASSERT_TRUE(lib.save("User", "Good", *stateWithGain(2.0f), false).wasOk());
    const auto dir = root.getChildFile("User");
    const auto good = dir.getChildFile("Good.tiru2preset").loadFileAsString();

    struct Bad
    {
        const char* file;
        juce::String content;
        const char* reason;
    };
    const Bad bad[] = {
        {"Damaged.tiru2preset", good.substring(0, good.length() / 2), "not XML"},
        {"Empty.tiru2preset", {}, "empty"},
        {"Huge.tiru2preset", juce::String::repeatedString("<!-- padding -->", 20000), "too large"},
        {"Foreign.tiru2preset", "<?xml version=\"1.0\"?><VST3PresetData a=\"1\"/>", "not a TIRU2 EQ preset"},
        {"Hollow.tiru2preset", "<TIRU2EQState preset=\"1\"/>", "no parameter values"},
    };
    for (const auto& b : bad)
        ASSERT_TRUE(dir.getChildFile(b.file).replaceWithText(b.content, false, false, nullptr));

    const char latin1[] = {'<', 'T', 'I', 'R', 'U', '2', 'E',    'Q', 'S', 't', 'a',
                           't', 'e', ' ', 'n', '=', '"', '\xe9', '"', '/', '>'};
    ASSERT_TRUE(dir.getChildFile("Latin1.tiru2preset").replaceWithData(latin1, sizeof(latin1)));
    ASSERT_TRUE(dir.getChildFile("Folder.tiru2preset").createDirectory());
    ASSERT_EQ(::mkfifo(dir.getChildFile("Pipe.tiru2preset").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE(root.getChildFile("Loose.tiru2preset").replaceWithText(good));
    ASSERT_TRUE(dir.getChildFile("notes.txt").replaceWithText("not a preset, not a problem"));
    const auto locked = dir.getChildFile("Locked.tiru2preset");
    ASSERT_TRUE(locked.replaceWithText(good));
    ::chmod(locked.getFullPathName().toRawUTF8(), 0);
    const bool canLock = ::geteuid() != 0; // root reads everything

    const auto scan = lib.scan();
    ASSERT_EQ(scan.presets.size(), canLock ? 1u : 2u);
    EXPECT_EQ(scan.presets[0].name, "Good");

    const auto reasonFor = [&scan](const juce::String& file)
    {
        for (const auto& problem : scan.problems)
            if (problem.file.getFileName() == file)
                return problem.reason;
        return juce::String("(not reported)");
    };
    for (const auto& b : bad)
        EXPECT_TRUE(reasonFor(b.file).contains(b.reason)) << b.file << ": " << reasonFor(b.file);
    EXPECT_TRUE(reasonFor("Latin1.tiru2preset").contains("not UTF-8"));
    EXPECT_TRUE(reasonFor("Folder.tiru2preset").contains("not a regular file"));
    EXPECT_TRUE(reasonFor("Pipe.tiru2preset").contains("not a regular file"));
    EXPECT_TRUE(reasonFor("Loose.tiru2preset").contains("not in a category folder"));
    EXPECT_EQ(reasonFor("notes.txt"), "(not reported)");
    if (canLock)
    {
        EXPECT_TRUE(reasonFor("Locked.tiru2preset").contains("unreadable"));
    }
    for (const auto& problem : scan.problems)
        EXPECT_FALSE(problem.line().containsAnyOf("\r\n")) << "one line each";
}

TEST_F(PresetLibraryTest, NoNameLeadsOutOfTheFolder)
{
    PresetLibrary lib(root);
    const auto state = stateWithGain(1.0f);
    struct Case
    {
        juce::String category, name;
    };
    const Case cases[] = {
        {"User", ""},
        {"User", "   "},
        {"User", "a/b"},
        {"User", "../../escape"},
        {"User", ".."},
        {"User", ".hidden"},
        {"User", "back\\slash"},
        {"User", "line\nbreak"},
        {"User", "CON"},
        {"User", "lpt1.txt"},
        {"..", "Name"},
        {"a/b", "Name"},
        {"Has: colon", "Name"},
        {"", "Name"},
        {"User", juce::String::repeatedString("x", 101)},
    };
    for (const auto& c : cases)
    {
        const auto r = lib.save(c.category, c.name, *state, true);
        EXPECT_TRUE(r.failed()) << c.category << " / " << c.name;
        EXPECT_TRUE(r.getErrorMessage().isNotEmpty());
    }
    EXPECT_FALSE(base.getChildFile("escape.tiru2preset").exists());
    EXPECT_FALSE(base.getChildFile("TIRU2 EQ/escape.tiru2preset").exists());

    // A category folder that is a link out of the root.
    const auto outside = base.getChildFile("elsewhere");
    ASSERT_TRUE(outside.createDirectory());
    ASSERT_TRUE(root.createDirectory());
    ASSERT_TRUE(outside.createSymbolicLink(root.getChildFile("Linked"), false));
    EXPECT_TRUE(lib.save("Linked", "Name", *state, true).failed());
    EXPECT_EQ(outside.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // Unusual but harmless names work.
    for (const char* name : {"a: b", "50% more", "dots...in.the.middle", "CONSOLE", "  trimmed  "})
        EXPECT_TRUE(lib.save("User", name, *state, true).wasOk()) << name;
    EXPECT_TRUE(root.getChildFile("User/trimmed.tiru2preset").existsAsFile());
}

TEST_F(PresetLibraryTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    PresetLibrary lib(root);
    ASSERT_TRUE(lib.save("User", "Keep", *stateWithGain(4.0f), false).wasOk());
    const auto file = root.getChildFile("User/Keep.tiru2preset");
    const auto before = file.loadFileAsString();

    FailingLibrary failing(root);
    const auto r = failing.save("User", "Keep", *stateWithGain(-4.0f), true);
    ASSERT_TRUE(r.failed());
    EXPECT_TRUE(r.getErrorMessage().contains(juce::String(std::strerror(ENOSPC)))) << r.getErrorMessage();
    EXPECT_EQ(file.loadFileAsString(), before);
    EXPECT_EQ(failing.save("User", "New", *stateWithGain(1.0f), false).failed(), true);
    EXPECT_FALSE(root.getChildFile("User/New.tiru2preset").exists());
    EXPECT_EQ(root.getChildFile("User").getNumberOfChildFiles(juce::File::findFiles, "*"), 1)
        << "no temporary file stays behind";
}

TEST_F(PresetLibraryTest, AFolderThatCannotBeMadeGivesAClearMessage)
{
    // The root's place is taken by a file.
    ASSERT_TRUE(base.getChildFile("TIRU2 EQ").replaceWithText("in the way"));
    PresetLibrary lib(root);
    auto r = lib.save("User", "Name", *stateWithGain(1.0f), false);
    ASSERT_TRUE(r.failed());
    EXPECT_TRUE(r.getErrorMessage().startsWith("Cannot create the preset folder")) << r.getErrorMessage();
    EXPECT_EQ(base.getChildFile("TIRU2 EQ").loadFileAsString(), "in the way");

    if (::geteuid() != 0)
    {
        const auto readOnly = base.getChildFile("ro");
        ASSERT_TRUE(readOnly.getChildFile("User").createDirectory());
        ::chmod(readOnly.getChildFile("User").getFullPathName().toRawUTF8(), 0555);
        PresetLibrary ro(readOnly);
        r = ro.save("User", "Name", *stateWithGain(1.0f), false);
        ::chmod(readOnly.getChildFile("User").getFullPathName().toRawUTF8(), 0755);
        ASSERT_TRUE(r.failed());
        EXPECT_TRUE(r.getErrorMessage().startsWith("Cannot write")) << r.getErrorMessage();
    }
}

TEST_F(PresetLibraryTest, RenameAndRemove)
{
    PresetLibrary lib(root);
    ASSERT_TRUE(lib.save("User", "One", *stateWithGain(1.0f), false).wasOk());
    ASSERT_TRUE(lib.save("User", "Two", *stateWithGain(2.0f), false).wasOk());
    auto scan = lib.scan();
    ASSERT_EQ(scan.presets.size(), 2u);

    EXPECT_TRUE(lib.rename(scan.presets[0], "User", "Two").failed()) << "never replaces another preset";
    EXPECT_TRUE(lib.rename(scan.presets[0], "User", "../Out").failed());
    ASSERT_TRUE(lib.rename(scan.presets[0], "Vocals", juce::CharPointer_UTF8("\xc3\x89in")).wasOk());
    scan = lib.scan();
    ASSERT_EQ(scan.presets.size(), 2u);
    EXPECT_EQ(scan.presets[1].label(), juce::String(juce::CharPointer_UTF8("Vocals: \xc3\x89in")));
    EXPECT_EQ(scan.presets[0].name, "Two");

    ASSERT_TRUE(lib.remove(scan.presets[0]).wasOk());
    EXPECT_EQ(lib.scan().presets.size(), 1u);
    presets::UserPreset outside{"User", "x", base.getChildFile("x.tiru2preset")};
    ASSERT_TRUE(outside.file.replaceWithText("keep me"));
    EXPECT_TRUE(lib.remove(outside).failed());
    EXPECT_TRUE(outside.file.existsAsFile());
}

TEST(PresetLibraryRoot, FollowsXdgDataHome)
{
    const auto* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-here", 1);
    EXPECT_EQ(PresetLibrary::defaultRoot().getFullPathName(), "/tmp/xdg-here/TIRU2 EQ/Presets");
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(PresetLibrary::defaultRoot(), juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                                                .getChildFile(".local/share/TIRU2 EQ/Presets"));
    if (old != nullptr)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
