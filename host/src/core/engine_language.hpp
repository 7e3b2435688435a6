#pragma once

// The language the web engine formats numbers in, given to it from the process's locale. The
// engine would take it from the locale of its own page process, which fails there where the
// locale cannot be read inside the engine's sandbox, and gives no language at all for a locale that
// names none ("C.UTF-8", the default of many containers and minimal installs): its numbers then
// come out without grouping ("40000"). So the shell names it: the locale's own language, or US
// English where the locale names none, as Chromium does in the same environment.

#include <string>
#include <string_view>

namespace kestrova {

inline constexpr std::string_view fallback_engine_language = "en-US";

// The locale's language as a language tag ("de_DE.UTF-8" gives "de-DE", "sr_RS@latin" "sr-RS"),
// or "" where it names none ("C", "C.UTF-8", "POSIX").
std::string locale_language(std::string_view locale);

// The language to give the engine, from the locales of the process's character classes and
// messages, in that order (the engine's own choice follows the first).
std::string engine_language(std::string_view ctype_locale, std::string_view messages_locale);

}  // namespace kestrova
