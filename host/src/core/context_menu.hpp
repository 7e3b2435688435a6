#pragma once

#include <vector>

// What is left of the engine's context menu: the entries that would open a window, download, move
// through history or inspect have nothing to do in a one-page application, and the separators
// that bordered them must not be left at either end or doubled. The shell says which entries are
// unwanted (the engine's own names for them); the pruning is decided here.
namespace kestrova {

enum class MenuEntry { wanted, unwanted, separator };

// For each entry of the menu, in order: whether it stays.
std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& menu);

}  // namespace kestrova
