// The stand-in engine's log and its case scripts hold one record per line, so texts with line
// breaks travel escaped: line feeds, carriage returns and backslashes as \n, \r and \\. The stand-in
// writes and reads that form, and so does the test that drives it.
#pragma once

#include <cstddef>
#include <string>

namespace kestrova::stand_in {

inline std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace kestrova::stand_in
