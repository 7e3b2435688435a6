// Build-time tool: writes the table of Unicode word characters (what `\w` matches in the open
// validation pattern) as sorted code-point ranges, from the Unicode Character Database files.
//
// A word character is Alphabetic (DerivedCoreProperties.txt), Join_Control (PropList.txt), or of
// general category Mn, Mc, Me, Nd or Pc (UnicodeData.txt, whose "First>"/"Last>" pairs are ranges).
//
// Usage: kestrova_word_table <unicode data dir> <output .cpp>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "write_whole.hpp"

namespace {

constexpr char32_t code_space = 0x110000;

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

bool parse_code_point(const std::string& text, char32_t& out)
{
    if (text.empty() || text.size() > 6) return false;
    unsigned long value = 0;
    for (const char c : text) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                   : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    if (value >= code_space) return false;
    out = static_cast<char32_t>(value);
    return true;
}

// Marks every code point of lines "XXXX[..YYYY] ; <property> # ..." whose property is `wanted`.
// Returns how many lines matched, or -1 when the file cannot be read or a matching line is malformed.
long mark_property(const std::string& path, std::string_view wanted, std::vector<bool>& word)
{
    std::ifstream in(path);
    if (!in) return -1;
    long count = 0;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        const auto semicolon = line.find(';');
        if (semicolon == std::string::npos) continue;
        if (trim(std::string_view(line).substr(semicolon + 1)) != wanted) continue;
        const std::string range = trim(std::string_view(line).substr(0, semicolon));
        const auto dots = range.find("..");
        char32_t first = 0;
        char32_t last = 0;
        if (!parse_code_point(range.substr(0, dots), first)) return -1;
        if (dots == std::string::npos) {
            last = first;
        } else if (!parse_code_point(range.substr(dots + 2), last) || last < first) {
            return -1;
        }
        for (char32_t c = first; c <= last; ++c) word[c] = true;
        ++count;
    }
    return count;
}

// Marks code points of the word categories in UnicodeData.txt, including its First/Last ranges.
long mark_categories(const std::string& path, std::vector<bool>& word)
{
    constexpr std::array<std::string_view, 5> categories{"Mn", "Mc", "Me", "Nd", "Pc"};
    std::ifstream in(path);
    if (!in) return -1;
    long count = 0;
    char32_t range_first = 0;
    bool in_range = false;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ';');) fields.push_back(field);
        if (fields.size() < 3) continue;
        char32_t code = 0;
        if (!parse_code_point(fields[0], code)) return -1;
        const std::string_view name = fields[1];
        if (name.ends_with(", First>")) {
            range_first = code;
            in_range = true;
            continue;
        }
        char32_t first = code;
        if (name.ends_with(", Last>")) {
            if (!in_range || code < range_first) return -1;
            first = range_first;
        }
        in_range = false;
        bool wanted = false;
        for (const auto category : categories) wanted = wanted || fields[2] == category;
        if (!wanted) continue;
        for (char32_t c = first; c <= code; ++c) word[c] = true;
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: kestrova_word_table <unicode data dir> <output .cpp>\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<bool> word(code_space, false);
    const long alphabetic = mark_property(dir + "/DerivedCoreProperties.txt", "Alphabetic", word);
    const long join_control = mark_property(dir + "/PropList.txt", "Join_Control", word);
    const long categories = mark_categories(dir + "/UnicodeData.txt", word);
    if (alphabetic <= 0 || join_control <= 0 || categories <= 0) {
        std::cerr << "kestrova_word_table: cannot read the Unicode data files in " << dir
                  << " (Debian package unicode-data)\n";
        return 1;
    }

    std::vector<std::pair<char32_t, char32_t>> ranges;
    for (char32_t c = 0; c < code_space; ++c) {
        if (!word[c]) continue;
        if (!ranges.empty() && ranges.back().second + 1 == c) {
            ranges.back().second = c;
        } else {
            ranges.emplace_back(c, c);
        }
    }

    std::ostringstream out;
    out << "// Generated by kestrova_word_table from the Unicode Character Database. Do not edit.\n"
        << "#include \"core/word_characters.hpp\"\n\n"
        << "namespace kestrova {\n\nnamespace {\n\n"
        << "constexpr CodePointRange ranges[] = {\n";
    char line[40];
    for (const auto& [first, last] : ranges) {
        std::snprintf(line, sizeof line, "    {0x%05X, 0x%05X},\n", static_cast<unsigned>(first),
                      static_cast<unsigned>(last));
        out << line;
    }
    out << "};\n\n}  // namespace\n\n"
        << "std::span<const CodePointRange> word_character_ranges()\n{\n    return ranges;\n}\n\n"
        << "}  // namespace kestrova\n";

    return write_whole("kestrova_word_table", argv[2], out.str()) ? 0 : 1;
}
