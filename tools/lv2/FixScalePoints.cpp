// Post-build fix for the LV2 bundle's dsp.ttl written by JUCE 7's LV2 helper.
//
// The helper declares a choice parameter's range in item numbers (lv2:minimum 0,
// lv2:maximum count - 1) but writes each item's scale point as a 0..1 fraction (i / (count - 1)),
// so hosts show and set the wrong items. The plug-in itself reads choice ports in item numbers,
// so the scale points are rewritten here to 0, 1, 2, ... in the order they are listed.
//
// Usage: tiru2-lv2-fix-scale-points path/to/dsp.ttl

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tiru2-lv2-fix-scale-points DSP.ttl\n";
        return 2;
    }

    std::ifstream in(argv[1]);
    if (!in)
    {
        std::cerr << "tiru2-lv2-fix-scale-points: cannot read " << argv[1] << "\n";
        return 1;
    }

    std::ostringstream out;
    std::string line;
    int index = 0;
    int rewritten = 0;
    const std::string valueKey = "rdf:value ";
    while (std::getline(in, line))
    {
        if (line.rfind("plug:", 0) == 0)
            index = 0; // a new parameter's block starts

        const auto tab = line.find_first_not_of('\t');
        if (tab != std::string::npos && line.compare(tab, valueKey.size(), valueKey) == 0)
        {
            line = line.substr(0, tab) + valueKey + std::to_string(index++) + " ;";
            ++rewritten;
        }
        out << line << '\n';
    }
    in.close();

    std::ofstream write(argv[1], std::ios::trunc);
    write << out.str();
    if (!write)
    {
        std::cerr << "tiru2-lv2-fix-scale-points: cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << "tiru2-lv2-fix-scale-points: " << rewritten << " scale points numbered by item\n";
    return 0;
}
