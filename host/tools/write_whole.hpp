#pragma once

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

// How every build-time program writes its output: whole into "<target>.partial" beside the target,
// then renamed over it, so that a failed run never leaves a half-written file that looks complete.
// On failure it says so on standard error, prefixed with the program's name, and returns false.
inline bool write_whole(std::string_view program, const std::filesystem::path& target,
                        const std::string& text)
{
    std::filesystem::path partial = target;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::cerr << program << ": cannot write " << partial.string() << '\n';
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) {
        std::filesystem::remove(partial, error);
        std::cerr << program << ": cannot replace " << target.string() << '\n';
        return false;
    }
    return true;
}
