#pragma once

// The EQ text files in tests/data/eqtext, read whole.

#include <fstream>
#include <sstream>
#include <string>

inline std::string readFixture(const char* name)
{
    std::ifstream in(std::string(TIRU2_EQTEXT_DIR) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
