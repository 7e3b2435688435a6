#pragma once

// The test window on a sway compositor's screen (tests/wayland/with_sway.sh): where the compositor
// put it, the real pointer moved over it, and the screen's pixels read back. A Wayland client
// cannot learn its own place on the screen nor move the pointer, so these ask the compositor:
// swaymsg for the window tree and the cursor (over the pointer with_sway.sh holds on the seat), grim
// for the pixels.
// Coordinates are the compositor's logical ones.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>

namespace kestrova::window_test {

// Where the window's content is on the screen.
struct SwayPlace {
    int x = 0;
    int y = 0;
};

// Where this process's window is, from the compositor's window tree.
std::optional<SwayPlace> sway_place_of_this_window();

// Moves the pointer to a point of the screen; true when the compositor took the command.
bool sway_move_pointer(int x, int y);

// The screen's pixels of a rectangle, as the compositor shows them; nullptr when grim fails.
GdkPixbuf* sway_screenshot(int x, int y, int width, int height);

}  // namespace kestrova::window_test
