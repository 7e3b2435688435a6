#include "core/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// A menu written as letters: w wanted, u unwanted, s separator; what is kept, in the same letters.
std::string pruned(const std::string& menu)
{
    std::vector<MenuEntry> entries;
    for (const char c : menu)
        entries.push_back(c == 'w'   ? MenuEntry::wanted
                          : c == 'u' ? MenuEntry::unwanted
                                     : MenuEntry::separator);
    const std::vector<bool> kept = kept_menu_entries(entries);
    std::string out;
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (kept[i]) out += menu[i];
    }
    return out;
}

TEST(ContextMenu, KeepsTheWantedEntriesAndOnlyTheSeparatorsBetweenThem)
{
    struct Case {
        const char* menu;
        const char* kept;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"uuuu", ""},
             {"uuuw", "w"},               // a link: only its copy entry stays
             {"uuuwsuuww", "wsww"},       // an image in a link: the separator between the groups stays
             {"uusw", "w"},               // what led up to a separator went: so does the separator
             {"wsuu", "w"},               // and at the end
             {"s", ""},                   // nothing but a separator
             {"wsssw", "wsw"},            // doubled
             {"wsuusw", "wsw"},           // doubled once the entries between went
             {"wwwwswwsw", "wwwwswwsw"},  // a field's: nothing to take
             {"sws", "w"},
         }) {
        EXPECT_EQ(pruned(c.menu), c.kept) << c.menu;
    }
}

}  // namespace
}  // namespace kestrova
