#pragma once

#include <juce_core/juce_core.h>

// Files that appear whole or not at all: everything is written to a hidden temporary file
// next to the target (".NAME.tmp-XXXXXX"), which replaces the target only when complete.
namespace render
{
class PendingFile
{
public:
    PendingFile() = default;
    ~PendingFile();

    // Creates the temporary file for target, with the permissions a new file would get.
    juce::Result create(const juce::File& target);

    const juce::File& getTemp() const { return temp; }
    const juce::File& getTarget() const { return target; }

    // Flushes the temporary file to disk and renames it onto the target.
    juce::Result commit();

    // Removes the temporary file (also done on destruction unless committed).
    void discard();

private:
    juce::File target, temp;
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE(PendingFile)
};

// Installs SIGINT, SIGTERM and SIGHUP handlers. The first signal only raises the flag that
// interruptSignal() reads, so that the program can stop and clean up; a second one removes
// the pending temporary files at once and exits.
void installInterruptHandlers();
int interruptSignal(); // 0 while not interrupted

// Resolves . and .. and symbolic links; a file that does not exist yet is resolved through
// its folder.
juce::String resolvedPath(const juce::File& f);

// True when both names lead to the same file (same resolved path, or same inode).
bool sameFile(const juce::File& a, const juce::File& b);
} // namespace render
