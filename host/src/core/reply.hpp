#pragma once

#include <string>
#include <utility>

namespace kestrova {

// What a bridge command hands back: either the reply as JSON text, or a one-line error text
// that the page receives as the rejection value of its call. Errors never travel as exceptions.
struct Reply {
    bool ok = false;
    std::string text;  // reply JSON when ok, error text otherwise

    static Reply success(std::string json) { return {true, std::move(json)}; }
    static Reply failure(std::string message) { return {false, std::move(message)}; }
};

}  // namespace kestrova
