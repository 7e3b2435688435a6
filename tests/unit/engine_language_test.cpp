/*
 * Checks how two locale names, one for character classes and one for messages, become the single
 * language tag given to the web engine.
 */
#include "core/engine_language.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kestrova {
namespace {

TEST(EngineLanguage, TheLocalesOwnLanguageOrUsEnglishWhereItNamesNone)
{
    struct Case {
        std::string_view ctype;
        std::string_view messages;
        std::string_view expected;
    };
    // C, POSIX and empty names count as naming no language, so "C.UTF-8" with "tr_TR.UTF-8" falls
    // through to tr-TR. Encoding and modifier are cut off: "sr_RS@latin" gives sr-RS.
    const std::vector<Case> cases{
        {"C", "C", "en-US"},
        {"C.UTF-8", "C.UTF-8", "en-US"},
        {"C.utf8", "C", "en-US"},
        {"POSIX", "POSIX", "en-US"},
        {"", "", "en-US"},
        {"de_DE.UTF-8", "de_DE.UTF-8", "de-DE"},
        {"ar_EG.UTF-8", "C.UTF-8", "ar-EG"},
        // the character classes' first, as the engine itself would take it
        {"fr_FR.UTF-8", "tr_TR.UTF-8", "fr-FR"},
        {"C.UTF-8", "tr_TR.UTF-8", "tr-TR"},
        {"fr", "C", "fr"},
        {"sr_RS@latin", "C", "sr-RS"},
        {"en_US.UTF-8", "en_US.UTF-8", "en-US"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine_language(c.ctype, c.messages), c.expected) << c.ctype << " / " << c.messages;
}

}  // namespace
}  // namespace kestrova
