// Post-build fix for the Turtle files JUCE 7's LV2 helper writes into the bundle, so that the
// bundle validates against the LV2 vocabulary (lv2_validate) and hosts read what is meant.
//
// dsp.ttl, for every parameter (an lv2:Parameter driven through patch:Set, not a port):
//  - choice scale points are numbered by item (0, 1, 2, ...): the helper writes each item as a
//    0..1 fraction while it declares the range in item numbers, and the plug-in reads choices
//    in item numbers;
//  - on/off parameters are declared with the range atom:Bool and choices with atom:Int (the item
//    number), the parameters' own way of saying "toggle" and "stepped"; a choice's items stay
//    listed as its scale points;
//  - lv2:portProperty and pg:group are removed: both are defined for ports only, and the
//    parameters vocabulary has no equivalent. The band group nodes, then unused, go too.
//  The plug-in is also typed doap:Project, which its doap:maintainer and doap:release need, and
//  the maintainer's e-mail address becomes a mailto: IRI.
// manifest.ttl: every factory preset gets an rdfs:comment (hosts such as Ardour file a preset
//  with a comment as a factory preset), and the state property through which a preset selects
//  its program is defined with a label and a range.
// ui.ttl: ui:noUserResize is a feature and opts:interface extension data; the helper lists each
//  under the other kind as well, and those two entries are removed.
//
// Every rewrite recognises its own output, so running the tool twice leaves the files as the
// first run left them.
//
// Usage: tiru2_lv2_fix_bundle path/to/bundle.lv2

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool contains(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

bool readLines(const std::string& path, Lines& lines)
{
    std::ifstream in(path);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return true;
}

bool writeLines(const std::string& path, const Lines& lines)
{
    std::ostringstream text;
    for (const auto& line : lines)
        text << line << '\n';
    std::ofstream out(path, std::ios::trunc);
    out << text.str();
    return static_cast<bool>(out);
}

// Top-level statements are separated by blank lines in the helper's output.
std::vector<Lines> splitBlocks(const Lines& lines)
{
    std::vector<Lines> blocks(1);
    for (const auto& line : lines)
    {
        if (line.empty())
        {
            if (!blocks.back().empty())
                blocks.emplace_back();
            continue;
        }
        blocks.back().push_back(line);
    }
    if (blocks.back().empty())
        blocks.pop_back();
    return blocks;
}

Lines joinBlocks(const std::vector<Lines>& blocks)
{
    Lines lines;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (i > 0)
            lines.emplace_back();
        lines.insert(lines.end(), blocks[i].begin(), blocks[i].end());
    }
    return lines;
}

// Removes one line of a statement; when it closed the statement (or a predicate's object list),
// the line before it takes over its terminator.
void removeLine(Lines& block, size_t index)
{
    const auto& line = block[index];
    const char terminator = endsWith(line, " .") ? '.' : endsWith(line, " ;") ? ';' : 0;
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(index));
    if (terminator != 0 && index > 0)
    {
        auto& previous = block[index - 1];
        if (endsWith(previous, " ;") || endsWith(previous, " ,"))
            previous.back() = terminator;
    }
}

struct Counts
{
    int scalePoints = 0, toggles = 0, choices = 0, removed = 0, groups = 0, comments = 0;
};

void fixParameter(Lines& block, Counts& counts)
{
    bool toggle = false, enumeration = false;
    int item = 0;
    const std::string valueKey = "rdf:value ";
    for (size_t i = 0; i < block.size();)
    {
        auto& line = block[i];
        const auto indent = line.find_first_not_of('\t');
        if (startsWith(line, "\tlv2:portProperty ") || startsWith(line, "\tpg:group "))
        {
            toggle = toggle || contains(line, "lv2:toggled");
            enumeration = enumeration || contains(line, "lv2:enumeration");
            removeLine(block, i);
            ++counts.removed;
            continue;
        }
        if (indent != std::string::npos && line.compare(indent, valueKey.size(), valueKey) == 0)
        {
            line = line.substr(0, indent) + valueKey + std::to_string(item++) + " ;";
            ++counts.scalePoints;
        }
        ++i;
    }
    if (!toggle && !enumeration)
        return;
    for (auto& line : block)
        if (line == "\trdfs:range atom:Float ;")
        {
            line = toggle ? "\trdfs:range atom:Bool ;" : "\trdfs:range atom:Int ;";
            ++(toggle ? counts.toggles : counts.choices);
        }
}

bool fixDsp(const std::string& path, Counts& counts)
{
    Lines lines;
    if (!readLines(path, lines))
        return false;
    std::vector<Lines> kept;
    for (auto& block : splitBlocks(lines))
    {
        const bool isGroup = startsWith(block.front(), "plug:paramgroup_");
        if (isGroup)
        {
            ++counts.groups;
            continue;
        }
        for (auto& line : block)
        {
            if (line == "\ta lv2:Plugin ;")
                line = "\ta lv2:Plugin , doap:Project ;";
            // The helper writes the e-mail address as a bare (relative) IRI.
            const auto mbox = line.find("foaf:mbox <");
            if (mbox != std::string::npos && line.compare(mbox + 11, 7, "mailto:") != 0)
                line.insert(mbox + 11, "mailto:");
        }
        if (block.size() > 1 && block[1] == "\ta lv2:Parameter ;")
            fixParameter(block, counts);
        kept.push_back(block);
    }
    return writeLines(path, joinBlocks(kept));
}

std::string quoted(const std::string& line)
{
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    return first == std::string::npos || last <= first ? std::string()
                                                       : line.substr(first + 1, last - first - 1);
}

bool fixManifest(const std::string& path, Counts& counts)
{
    Lines lines;
    if (!readLines(path, lines))
        return false;

    std::vector<Lines> blocks = splitBlocks(lines);
    std::string programProperty;
    bool defined = false;
    for (auto& block : blocks)
    {
        const bool isPreset = block.size() > 1 && block[1] == "\ta pset:Preset ;";
        if (!isPreset)
        {
            defined = defined || (block.size() > 1 && contains(block[1], "rdf-syntax-ns#Property"));
            continue;
        }
        for (size_t i = 0; i < block.size(); ++i)
        {
            if (startsWith(block[i], "\trdfs:label ") &&
                (i + 1 == block.size() || !startsWith(block[i + 1], "\trdfs:comment ")))
            {
                block.insert(block.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             "\trdfs:comment \"TIRU2 EQ factory preset: " + quoted(block[i]) + "\" ;");
                ++counts.comments;
            }
            const auto state = block[i].find("state:state [ <");
            if (state != std::string::npos)
            {
                const auto from = state + 15;
                programProperty = block[i].substr(from, block[i].find('>', from) - from);
            }
        }
    }
    if (!programProperty.empty() && !defined)
        blocks.push_back(
            {"<" + programProperty + ">", "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;",
             "\trdfs:label \"program\" ;",
             "\trdfs:comment \"Index of the factory program a preset selects, counted from 0.\" ;",
             "\trdfs:range xsd:int ."});
    return writeLines(path, joinBlocks(blocks));
}

// Removes `item` from the object list of `predicate` in the statement about the UI.
void removeListItem(Lines& lines, const std::string& predicate, const std::string& item, Counts& counts)
{
    bool inList = false;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (startsWith(line, "\t") && !startsWith(line, "\t\t"))
            inList = startsWith(line, "\t" + predicate);
        else if (inList && (line == "\t\t" + item + " ," || line == "\t\t" + item + " ;"))
        {
            removeLine(lines, i);
            ++counts.removed;
            return;
        }
    }
}

bool fixUi(const std::string& path, Counts& counts)
{
    Lines lines;
    if (!readLines(path, lines))
        return false;
    removeListItem(lines, "lv2:extensionData", "ui:noUserResize", counts);
    removeListItem(lines, "lv2:optionalFeature", "opts:interface", counts);
    return writeLines(path, lines);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tiru2_lv2_fix_bundle BUNDLE.lv2\n";
        return 2;
    }
    const std::string bundle = argv[1];
    Counts counts;
    const struct
    {
        const char* file;
        bool (*fix)(const std::string&, Counts&);
    } steps[] = {{"dsp.ttl", fixDsp}, {"manifest.ttl", fixManifest}, {"ui.ttl", fixUi}};
    for (const auto& step : steps)
    {
        const auto path = bundle + "/" + step.file;
        if (!step.fix(path, counts))
        {
            std::cerr << "tiru2_lv2_fix_bundle: cannot rewrite " << path << "\n";
            return 1;
        }
    }
    std::cout << "tiru2_lv2_fix_bundle: " << counts.scalePoints << " scale points numbered by item, "
              << counts.toggles << " toggles typed atom:Bool, " << counts.choices
              << " choices typed atom:Int, " << counts.removed << " port-only statements and "
              << counts.groups << " group nodes removed, " << counts.comments << " preset comments added\n";
    return 0;
}
