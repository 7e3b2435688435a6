#include "core/engine_language.hpp"

namespace kestrova {

std::string locale_language(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    const std::string_view language = name.substr(0, name.find('_'));
    if (language.empty() || language == "C" || language == "POSIX") return {};
    std::string tag(name);
    if (const auto underscore = tag.find('_'); underscore != std::string::npos) tag[underscore] = '-';
    return tag;
}

std::string engine_language(std::string_view ctype_locale, std::string_view messages_locale)
{
    for (const std::string_view locale : {ctype_locale, messages_locale}) {
        std::string language = locale_language(locale);
        if (!language.empty()) return language;
    }
    return std::string(fallback_engine_language);
}

}  // namespace kestrova
