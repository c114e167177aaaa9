#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The user's own presets: one file per preset, <root>/<Category>/<Name>.tiru2preset, holding the
// plug-in's saved state as XML text. Every instance in every host and the renderer share the
// folder, so its content is hostile input: a file that is damaged, empty, unreadable, huge, not a
// regular file or someone else's is left out with a one-line reason and never stalls a scan, and no
// name can lead a write outside the folder. Writes are atomic: a hidden temporary file beside the
// target, flushed, then renamed over it.
namespace presets
{
struct UserPreset
{
    juce::String category;
    juce::String name;
    juce::File file;

    // "Category: Name", as the preset bar and the renderer show it.
    juce::String label() const { return category + ": " + name; }
};

// A file the scan left out, and why.
struct PresetProblem
{
    juce::File file;
    juce::String reason;

    // "<path>: <reason>"
    juce::String line() const { return file.getFullPathName() + ": " + reason; }
};

struct LibraryScan
{
    std::vector<UserPreset> presets; // by category, then name
    std::vector<PresetProblem> problems;
};

class PresetLibrary
{
public:
    static constexpr const char* kExtension = ".tiru2preset";
    // A preset of every parameter is about 10 KB of text: anything far larger is not one.
    static constexpr juce::int64 kMaxFileBytes = 256 * 1024;
    // Names become file names: at most this many characters and UTF-8 bytes.
    static constexpr int kMaxNameChars = 100;
    static constexpr int kMaxNameBytes = 200;
    // A scan reads no more than this many entries, however full the folder.
    static constexpr int kMaxEntries = 4000;
    static constexpr const char* kDefaultCategory = "User";

    explicit PresetLibrary(juce::File root);
    virtual ~PresetLibrary() = default;

    // $XDG_DATA_HOME/TIRU2 EQ/Presets, with ~/.local/share when XDG_DATA_HOME is unset or not
    // absolute.
    static juce::File defaultRoot();

    const juce::File& getRoot() const noexcept { return root; }

    // Every usable preset under the root and every file left out. A missing root is an empty
    // library.
    LibraryScan scan() const;

    // Reads one preset file (anywhere): its state element, or the reason it cannot be used.
    static juce::Result read(const juce::File& file, std::unique_ptr<juce::XmlElement>& state);

    // Why a name typed by a user cannot be a preset name (or a category, which also may not hold a
    // colon: it separates the two in "Category: Name"); empty when it can. Names are trimmed first.
    static juce::String checkName(const juce::String& name, bool isCategory = false);

    // The file a preset of that category and name is kept in, or an error when the names break
    // the rules or the category folder leads out of the root.
    juce::Result fileFor(const juce::String& category, const juce::String& name, juce::File& file) const;

    // Writes the state as a preset. Without `replace` an existing preset of that name is an error.
    juce::Result save(const juce::String& category, const juce::String& name, const juce::XmlElement& state,
                      bool replace);
    // Gives a preset another category and name; an existing target is an error.
    juce::Result rename(const UserPreset& preset, const juce::String& category, const juce::String& name);
    juce::Result remove(const UserPreset& preset);

    // The presets a text names: "Category: Name" matches that preset, a plain name matches that
    // name in any category. Exact matches only.
    static std::vector<UserPreset> find(const LibraryScan& scan, const juce::String& text);

protected:
    // Writes the whole block to the open file; false (with errno set) when it could not.
    virtual bool writeAll(int fd, const char* data, size_t size);

private:
    juce::Result writeAtomically(const juce::File& target, const juce::String& text);
    juce::Result makeFolder(const juce::File& folder) const;
    bool isInside(const juce::File& f) const;

    juce::File root;
};

// The state element of the processor as a preset file holds it: every parameter as a "PARAM"
// child with its plain value.
std::unique_ptr<juce::XmlElement> presetState(const juce::AudioProcessorValueTreeState& state);

// Applies a preset's state as a factory preset is applied: every parameter not in `keep` first
// returns to its default, then takes the value the state gives it (clamped to its range; unknown
// ids and values that are not numbers are skipped). Each change is a host-notified gesture.
void applyPresetState(juce::AudioProcessorValueTreeState& state, const juce::StringArray& keep,
                      const juce::XmlElement& preset);
} // namespace presets
