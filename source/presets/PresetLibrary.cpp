#include "PresetLibrary.h"

#include "Parameters.h"
#include "state/StateFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace presets
{
namespace
{
const juce::Identifier kStateType{"TIRU2EQState"};
const juce::Identifier kParam{"PARAM"};
const juce::Identifier kId{"id"};
const juce::Identifier kValue{"value"};

juce::String errnoText(int error)
{
    return juce::String(std::strerror(error));
}

fs::path toPath(const juce::File& f)
{
    return fs::path(f.getFullPathName().toStdString());
}

bool isReservedName(const juce::String& name)
{
    // Names no file may have on the systems a preset may be copied to.
    const auto stem = name.upToFirstOccurrenceOf(".", false, false).trimEnd().toUpperCase();
    static const juce::StringArray reserved{"CON", "PRN", "AUX", "NUL"};
    if (reserved.contains(stem))
        return true;
    return stem.length() == 4 && (stem.startsWith("COM") || stem.startsWith("LPT")) &&
           stem.getLastCharacter() >= '1' && stem.getLastCharacter() <= '9';
}

// Reads a regular file that is not larger than the limit, without following a final link and
// without waiting on a device or a pipe.
juce::Result readSmallFile(const juce::File& file, juce::MemoryBlock& bytes)
{
    struct stat st
    {
    };
    const auto path = file.getFullPathName();
    if (::lstat(path.toRawUTF8(), &st) != 0)
        return juce::Result::fail(errno == ENOENT ? "no such file" : "unreadable: " + errnoText(errno));
    if (S_ISLNK(st.st_mode))
    {
        if (::stat(path.toRawUTF8(), &st) != 0)
            return juce::Result::fail("a link that leads nowhere");
    }
    if (!S_ISREG(st.st_mode))
        return juce::Result::fail("not a regular file");
    if (st.st_size == 0)
        return juce::Result::fail("empty file");
    if (st.st_size > PresetLibrary::kMaxFileBytes)
        return juce::Result::fail("too large (" + juce::String((juce::int64)st.st_size) + " bytes)");

    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return juce::Result::fail("unreadable: " + errnoText(errno));
    struct stat opened
    {
    };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
    {
        ::close(fd);
        return juce::Result::fail("not a regular file");
    }
    // The file may have grown since: never read more than the limit allows.
    bytes.setSize((size_t)PresetLibrary::kMaxFileBytes + 1);
    size_t total = 0;
    while (total < bytes.getSize())
    {
        const auto n = ::read(fd, static_cast<char*>(bytes.getData()) + total, bytes.getSize() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int error = errno;
            ::close(fd);
            return juce::Result::fail("unreadable: " + errnoText(error));
        }
        if (n == 0)
            break;
        total += (size_t)n;
    }
    ::close(fd);
    if (total > (size_t)PresetLibrary::kMaxFileBytes)
        return juce::Result::fail("too large");
    if (total == 0)
        return juce::Result::fail("empty file");
    bytes.setSize(total);
    return juce::Result::ok();
}

int compareNatural(const juce::String& a, const juce::String& b)
{
    return a.compareNatural(b, false);
}
} // namespace

PresetLibrary::PresetLibrary(juce::File r)
    : root(std::move(r))
{
}

juce::File PresetLibrary::defaultRoot()
{
    juce::File base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        base = juce::File(juce::String::fromUTF8(xdg));
    else
        base = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share");
    return base.getChildFile("TIRU2 EQ").getChildFile("Presets");
}

juce::Result PresetLibrary::read(const juce::File& file, std::unique_ptr<juce::XmlElement>& state)
{
    state.reset();
    juce::MemoryBlock bytes;
    const auto loaded = readSmallFile(file, bytes);
    if (loaded.failed())
        return loaded;

    auto* text = static_cast<const juce::uint8*>(bytes.getData());
    size_t size = bytes.getSize();
    if (size >= 3 && text[0] == 0xef && text[1] == 0xbb && text[2] == 0xbf)
    {
        text += 3;
        size -= 3;
    }
    if (!state::isWellFormedUtf8(text, size) || std::find(text, text + size, 0) != text + size)
        return juce::Result::fail("damaged: not UTF-8 text");
    // The same bounds as a state from a host: no shape that would cost the reader its stack or time.
    if (!state::hasPlausibleShape(reinterpret_cast<const char*>(text), size))
        return juce::Result::fail("damaged: not a state's shape");

    auto xml = juce::parseXML(juce::String::fromUTF8(reinterpret_cast<const char*>(text), (int)size));
    if (xml == nullptr)
        return juce::Result::fail("damaged: not XML");
    if (!xml->getTagName().equalsIgnoreCase(kStateType.toString()))
        return juce::Result::fail("not a TIRU2 EQ preset (<" + xml->getTagName() + ">)");

    bool anyValue = false;
    for (auto* child : xml->getChildWithTagNameIterator(kParam.toString()))
        anyValue =
            anyValue || (child->hasAttribute(kId.toString()) && child->hasAttribute(kValue.toString()));
    if (!anyValue)
        return juce::Result::fail("holds no parameter values");

    state = std::move(xml);
    return juce::Result::ok();
}

juce::String PresetLibrary::checkName(const juce::String& raw, bool isCategory)
{
    const auto name = raw.trim();
    const juce::String what = isCategory ? "A category" : "A name";
    if (name.isEmpty())
        return what + " cannot be empty.";
    if (name.length() > kMaxNameChars || (int)name.getNumBytesAsUTF8() > kMaxNameBytes)
        return what + " cannot be longer than " + juce::String(kMaxNameChars) + " characters.";
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\')
            return what + " cannot contain / or \\.";
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            return what + " cannot contain control characters.";
        if (isCategory && c == ':')
            return what + " cannot contain a colon.";
    }
    if (name.startsWithChar('.'))
        return what + " cannot start with a dot.";
    if (isReservedName(name))
        return "\"" + name + "\" is a reserved name.";
    return {};
}

bool PresetLibrary::isInside(const juce::File& f) const
{
    // Resolved through every link: whatever the folder holds, the result must lie in the root.
    std::error_code ec;
    const auto base = fs::weakly_canonical(toPath(root), ec);
    if (ec)
        return false;
    const auto target = fs::weakly_canonical(toPath(f), ec);
    if (ec)
        return false;
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t)
        if (t == target.end() || *b != *t)
            return false;
    return t != target.end();
}

juce::Result PresetLibrary::fileFor(const juce::String& category, const juce::String& name,
                                    juce::File& file) const
{
    if (auto problem = checkName(category, true); problem.isNotEmpty())
        return juce::Result::fail(problem);
    if (auto problem = checkName(name); problem.isNotEmpty())
        return juce::Result::fail(problem);
    file = root.getChildFile(category.trim()).getChildFile(name.trim() + kExtension);
    if (file.getParentDirectory().getParentDirectory() != root || !isInside(file))
        return juce::Result::fail("The preset would lie outside the preset folder.");
    return juce::Result::ok();
}

juce::Result PresetLibrary::makeFolder(const juce::File& folder) const
{
    std::error_code ec;
    fs::create_directories(toPath(folder), ec);
    if (ec || !folder.isDirectory())
        return juce::Result::fail("Cannot create the preset folder " + folder.getFullPathName() + ": " +
                                  juce::String(ec ? ec.message() : std::string("not a folder")));
    return juce::Result::ok();
}

bool PresetLibrary::writeAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

juce::Result PresetLibrary::writeAtomically(const juce::File& target, const juce::String& text)
{
    const auto folder = target.getParentDirectory();
    auto pattern =
        folder.getChildFile("." + target.getFileName() + ".tmp-XXXXXX").getFullPathName().toStdString();
    const auto fail = [&](const juce::String& why)
    { return juce::Result::fail("Cannot write " + target.getFullPathName() + ": " + why); };

    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return fail(errnoText(errno));
    ::fchmod(fd, 0644);

    const bool written = writeAll(fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    const int writeError = errno;
    const bool synced = written && ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!written || !synced)
    {
        ::unlink(pattern.c_str());
        return fail(errnoText(!written ? writeError : syncError));
    }
    if (::rename(pattern.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = errno;
        ::unlink(pattern.c_str());
        return fail(errnoText(error));
    }
    if (const int dir = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY); dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return juce::Result::ok();
}

juce::Result PresetLibrary::save(const juce::String& category, const juce::String& name,
                                 const juce::XmlElement& state, bool replace)
{
    juce::File file;
    if (auto r = fileFor(category, name, file); r.failed())
        return r;
    if (auto r = makeFolder(file.getParentDirectory()); r.failed())
        return r;
    // The folder may have been a link made meanwhile: check again now that it exists.
    if (!isInside(file))
        return juce::Result::fail("The preset would lie outside the preset folder.");
    if (!replace && (file.exists() || file.isSymbolicLink()))
        return juce::Result::fail("A preset named \"" + name.trim() + "\" already exists in " +
                                  category.trim() + ".");
    if (file.isSymbolicLink() || file.isDirectory())
        return juce::Result::fail(file.getFullPathName() + " is not a preset file.");
    return writeAtomically(file, state.toString());
}

juce::Result PresetLibrary::rename(const UserPreset& preset, const juce::String& category,
                                   const juce::String& name)
{
    juce::File target;
    if (auto r = fileFor(category, name, target); r.failed())
        return r;
    if (!isInside(preset.file) || !preset.file.existsAsFile())
        return juce::Result::fail("The preset " + preset.label() + " is no longer there.");
    if (target == preset.file)
        return juce::Result::ok();
    if (auto r = makeFolder(target.getParentDirectory()); r.failed())
        return r;
    if (!isInside(target))
        return juce::Result::fail("The preset would lie outside the preset folder.");
    // A hard link fails rather than replace an existing target; the old name goes afterwards.
    if (::link(preset.file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        if (errno == EEXIST)
            return juce::Result::fail("A preset named \"" + name.trim() + "\" already exists in " +
                                      category.trim() + ".");
        return juce::Result::fail("Cannot rename " + preset.label() + ": " + errnoText(errno));
    }
    ::unlink(preset.file.getFullPathName().toRawUTF8());
    return juce::Result::ok();
}

juce::Result PresetLibrary::remove(const UserPreset& preset)
{
    if (!isInside(preset.file) || preset.file.getFileExtension() != kExtension)
        return juce::Result::fail("The preset " + preset.label() + " is not in the preset folder.");
    if (::unlink(preset.file.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail("Cannot delete " + preset.label() + ": " + errnoText(errno));
    return juce::Result::ok();
}

LibraryScan PresetLibrary::scan() const
{
    LibraryScan result;
    std::error_code ec;
    const auto base = toPath(root);
    if (!fs::is_directory(base, ec))
        return result;

    int entries = 0;
    bool truncated = false;
    const auto leaveOut = [&](const fs::path& p, const juce::String& why) {
        result.problems.push_back({juce::File(juce::String::fromUTF8(p.c_str())), why});
    };

    for (fs::directory_iterator dir(base, ec), end; !ec && dir != end && !truncated; dir.increment(ec))
    {
        const auto folderPath = dir->path();
        const auto folderName = juce::String::fromUTF8(folderPath.filename().c_str());
        if (folderName.startsWithChar('.'))
            continue;
        if (++entries > kMaxEntries)
        {
            truncated = true;
            break;
        }
        const auto status = dir->symlink_status(ec);
        if (ec)
            continue;
        if (!fs::is_directory(status))
        {
            if (folderPath.extension() == kExtension)
                leaveOut(folderPath, "not in a category folder");
            continue;
        }
        const auto folderBytes = folderPath.filename().string();
        if (!state::isWellFormedUtf8(reinterpret_cast<const std::uint8_t*>(folderBytes.data()),
                                     folderBytes.size()) ||
            checkName(folderName, true).isNotEmpty())
        {
            leaveOut(folderPath, "the category name is not usable");
            continue;
        }

        std::error_code inner;
        for (fs::directory_iterator file(folderPath, inner), fileEnd; !inner && file != fileEnd;
             file.increment(inner))
        {
            const auto path = file->path();
            const auto fileName = path.filename().string();
            if (fileName.empty() || fileName[0] == '.' || path.extension() != kExtension)
                continue;
            if (++entries > kMaxEntries)
            {
                truncated = true;
                break;
            }
            const auto stem = path.stem().string();
            const auto name = juce::String::fromUTF8(stem.c_str(), (int)stem.size());
            if (!state::isWellFormedUtf8(reinterpret_cast<const std::uint8_t*>(stem.data()), stem.size()) ||
                checkName(name).isNotEmpty())
            {
                leaveOut(path, "the file name is not usable as a preset name");
                continue;
            }
            const juce::File f(juce::String::fromUTF8(path.c_str()));
            std::unique_ptr<juce::XmlElement> state;
            if (const auto r = read(f, state); r.failed())
            {
                leaveOut(path, r.getErrorMessage());
                continue;
            }
            result.presets.push_back({folderName, name, f});
        }
    }
    if (truncated)
        result.problems.push_back(
            {root, "more than " + juce::String(kMaxEntries) + " entries: the rest left out"});

    std::sort(result.presets.begin(), result.presets.end(),
              [](const UserPreset& a, const UserPreset& b)
              {
                  if (const int c = compareNatural(a.category, b.category); c != 0)
                      return c < 0;
                  return compareNatural(a.name, b.name) < 0;
              });
    std::sort(result.problems.begin(), result.problems.end(),
              [](const PresetProblem& a, const PresetProblem& b)
              { return a.file.getFullPathName() < b.file.getFullPathName(); });
    return result;
}

std::vector<UserPreset> PresetLibrary::find(const LibraryScan& scan, const juce::String& text)
{
    std::vector<UserPreset> found;
    for (const auto& p : scan.presets)
        if (p.label() == text || p.name == text)
            found.push_back(p);
    return found;
}

std::unique_ptr<juce::XmlElement> presetState(const juce::AudioProcessorValueTreeState& state)
{
    auto xml = std::make_unique<juce::XmlElement>(kStateType);
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
        {
            auto* child = xml->createNewChildElement(kParam);
            child->setAttribute(kId, ranged->getParameterID());
            child->setAttribute(kValue, (double)ranged->convertFrom0to1(ranged->getValue()));
        }
    return xml;
}

void applyPresetState(juce::AudioProcessorValueTreeState& state, const juce::StringArray& keep,
                      const juce::XmlElement& preset)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> targets;
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            ranged != nullptr && !keep.contains(ranged->getParameterID()))
            targets.emplace_back(ranged, ranged->getDefaultValue());

    for (auto* child : preset.getChildWithTagNameIterator(kParam.toString()))
    {
        const auto id = child->getStringAttribute(kId);
        const double value = child->getDoubleAttribute(kValue, std::nan(""));
        if (!std::isfinite(value))
            continue;
        for (auto& target : targets)
            if (target.first->getParameterID() == id)
                target.second = target.first->convertTo0to1((float)value);
    }
    for (auto& [parameter, value] : targets)
        params::setAsGesture(*parameter, value);
}
} // namespace presets
