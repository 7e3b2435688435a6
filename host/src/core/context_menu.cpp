#include "core/context_menu.hpp"

namespace kestrova {

std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& menu)
{
    std::vector<bool> kept(menu.size(), false);
    // A separator stays only between two wanted entries: after one, and with one still to come.
    bool wanted_before = false;
    std::size_t pending_separator = menu.size();
    for (std::size_t i = 0; i < menu.size(); ++i) {
        switch (menu[i]) {
            case MenuEntry::unwanted:
                break;
            case MenuEntry::separator:
                if (wanted_before && pending_separator == menu.size()) pending_separator = i;
                break;
            case MenuEntry::wanted:
                if (pending_separator != menu.size()) kept[pending_separator] = true;
                pending_separator = menu.size();
                wanted_before = true;
                kept[i] = true;
                break;
        }
    }
    return kept;
}

}  // namespace kestrova
