#include "SafeFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
// Temporary files a second signal must remove, kept where a signal handler can read them.
constexpr int kSlots = 4;
constexpr size_t kMaxPath = 4096;
char slotPath[kSlots][kMaxPath];
volatile std::sig_atomic_t slotUsed[kSlots] = {};
volatile std::sig_atomic_t caught = 0;

extern "C" void onSignal(int sig)
{
    if (caught != 0)
    {
        for (int i = 0; i < kSlots; ++i)
            if (slotUsed[i] != 0)
                ::unlink(slotPath[i]);
        ::_exit(128 + sig);
    }
    caught = sig;
}

int claimSlot(const juce::String& path)
{
    const auto utf8 = path.toStdString();
    if (utf8.size() >= kMaxPath)
        return -1;
    for (int i = 0; i < kSlots; ++i)
    {
        if (slotUsed[i] == 0)
        {
            std::memcpy(slotPath[i], utf8.c_str(), utf8.size() + 1);
            slotUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void releaseSlot(int& slot)
{
    if (slot >= 0)
        slotUsed[slot] = 0;
    slot = -1;
}

juce::String errnoText()
{
    return juce::String(std::strerror(errno));
}

void syncPath(const juce::String& path, int flags)
{
    const int fd = ::open(path.toRawUTF8(), flags);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}
} // namespace

PendingFile::~PendingFile()
{
    discard();
}

juce::Result PendingFile::create(const juce::File& targetFile)
{
    discard();
    target = targetFile;
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return juce::Result::fail("folder '" + folder.getFullPathName() + "' does not exist");

    auto pattern =
        folder.getChildFile("." + target.getFileName() + ".tmp-XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return juce::Result::fail("cannot create a file in '" + folder.getFullPathName() +
                                  "': " + errnoText());

    // mkstemp makes the file private; give it the permissions of the file it replaces, or
    // those of a new file.
    struct stat existing;
    mode_t mode;
    if (::stat(target.getFullPathName().toRawUTF8(), &existing) == 0)
        mode = existing.st_mode & 07777;
    else
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);

    temp = juce::File(juce::String(pattern));
    slot = claimSlot(temp.getFullPathName());
    return juce::Result::ok();
}

juce::Result PendingFile::commit()
{
    if (temp == juce::File())
        return juce::Result::fail("nothing to write to '" + target.getFullPathName() + "'");

    syncPath(temp.getFullPathName(), O_RDONLY);
    if (::rename(temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const auto error = errnoText();
        discard();
        return juce::Result::fail("cannot write '" + target.getFullPathName() + "': " + error);
    }
    temp = juce::File();
    releaseSlot(slot);
    syncPath(target.getParentDirectory().getFullPathName(), O_RDONLY | O_DIRECTORY);
    return juce::Result::ok();
}

void PendingFile::discard()
{
    if (temp != juce::File())
        ::unlink(temp.getFullPathName().toRawUTF8());
    temp = juce::File();
    releaseSlot(slot);
}

void installInterruptHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

int interruptSignal()
{
    return caught;
}

juce::String resolvedPath(const juce::File& f)
{
    auto resolve = [](const juce::String& path) -> juce::String
    {
        char* r = ::realpath(path.toRawUTF8(), nullptr);
        if (r == nullptr)
            return {};
        juce::String s = juce::String::fromUTF8(r);
        std::free(r);
        return s;
    };

    const auto full = f.getFullPathName();
    if (auto r = resolve(full); r.isNotEmpty())
        return r;
    if (auto folder = resolve(f.getParentDirectory().getFullPathName()); folder.isNotEmpty())
        return juce::File(folder).getChildFile(f.getFileName()).getFullPathName();
    return full;
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    if (resolvedPath(a) == resolvedPath(b))
        return true;
    struct stat sa, sb;
    return ::stat(a.getFullPathName().toRawUTF8(), &sa) == 0 &&
           ::stat(b.getFullPathName().toRawUTF8(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
} // namespace render
