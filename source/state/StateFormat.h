#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The saved state's format: the framework's XML-in-binary envelope around the text of the tree
// "TIRU2EQState" (one "PARAM" child per parameter, root properties "preset" and
// "displayRange"), and the checks a block from outside passes before anything reads it. Plain
// functions; the store that calls them and keeps saves, restores and program loads apart is
// StateStore.
namespace state
{
extern const juce::Identifier kStateType;
extern const juce::Identifier kPresetProperty;
extern const juce::Identifier kDisplayRangeProperty;

// Bounds no state of ours comes near: ours is about 13 KB of text, two levels deep, with 184
// children of two short attributes each. They leave room for entries a later version may add
// (a few levels, a few copies of the parameters, a name or a note), while refusing shapes that
// would cost the XML reader its stack (nesting) or the host seconds (sizes).
struct Limits
{
    std::size_t maxBytes = 4u << 20;
    int maxDepth = 8;
    int maxElements = 16384;
    int maxAttributes = 64; // on one element
    std::size_t maxAttributeBytes = 64u << 10;
};

// True when the bytes are well-formed UTF-8: every multi-byte sequence complete and inside the
// block. JUCE's UTF-8 reading trusts the lead byte and would read past the end of a truncated
// sequence.
bool isWellFormedUtf8(const std::uint8_t* text, std::size_t size) noexcept;

// One linear pass over XML text that tells whether its shape stays within the limits, without
// building anything: element nesting and count, attributes per element and their lengths, and
// no document type declaration (whose entities could expand without bound). Text that is not
// well-formed XML may pass; the parser refuses it afterwards.
bool hasPlausibleShape(const char* text, std::size_t size, const Limits& limits = {}) noexcept;

// The envelope: magic, length, UTF-8 text, zero byte. A length larger than the block is cut to
// the block; the text ends at its first zero byte. Null when the envelope, the encoding, the
// shape or the XML is not acceptable.
std::unique_ptr<juce::XmlElement> parseBlock(const void* data, int sizeInBytes, const Limits& limits = {});

// The tree of a parsed state, or an invalid tree when its root is not ours (letter case aside).
juce::ValueTree treeFromXml(const juce::XmlElement& xml);

// A value the parameter tree would read as NaN or infinity must not reach a parameter: such a
// child is treated like one without a stored value.
void dropNonFiniteValues(juce::ValueTree& tree);

// A parameter the restored state does not mention keeps its current value: it gets a child
// holding that value, after the restored children (the parameter tree would otherwise reset it
// to its default when it appends the missing child itself). Entries the parameters do not know
// (kept from an earlier restore) are not carried over: only the restored state's own stay.
void appendMissingParameters(juce::ValueTree& restored, const juce::ValueTree& current,
                             const juce::AudioProcessorValueTreeState& parameters);

// A host may leave a stepped parameter at any normalised value in between (a switch at 0.64).
// The parameter tree skips a restored value whose step did not change, so the host would go on
// reading 0.64 after a restore that says 1. Every stepped parameter is put on the value it had
// when the state was saved, if that is known and on the restored step (a host that restores the
// state it has just taken reads back exactly what it read then), and otherwise exactly on its
// step.
void settleSteppedParameters(juce::AudioProcessor& processor, const std::vector<float>& whenSaved);

// The root properties, kept outside the parameter tree so that any thread may save or restore
// while the framework flushes parameter values into the tree.
struct RootProperties
{
    static constexpr int kNone = -1;
    int preset = kNone;
    int displayRange = kNone;
    bool displayRangeFirst = false; // "displayRange" written before "preset"
};

// Reads the root properties of a restored tree and removes them from it.
RootProperties takeRootProperties(juce::ValueTree& tree);

// Writes the root properties that are set, in their order, and the envelope.
void writeBlock(juce::ValueTree tree, const RootProperties& root, juce::MemoryBlock& destData);
} // namespace state
