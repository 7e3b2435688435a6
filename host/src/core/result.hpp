#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrova {

// A one-line text saying what went wrong, fit to show the user or hand to the page.
struct Error {
    std::string text;
};

// The value of a result that carries nothing but success.
struct Done {};

// Either a value or an Error: the one shape every fallible function of the core returns.
// Errors never travel as exceptions.
template <class T>
class [[nodiscard]] Result {
   public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit on purpose
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    bool ok() const { return state_.index() == 0; }
    const T& value() const { return std::get<0>(state_); }
    T& value() { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_).text; }

   private:
    std::variant<T, Error> state_;
};

}  // namespace kestrova
