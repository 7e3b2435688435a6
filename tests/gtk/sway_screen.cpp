#include "sway_screen.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "window_session.hpp"

namespace kestrova::window_test {

namespace {

// The container of the window that process `pid` shows, depth first.
const nlohmann::json* window_of(const nlohmann::json& node, pid_t pid)
{
    if (node.value("pid", -1) == pid) return &node;
    for (const char* children : {"nodes", "floating_nodes"}) {
        if (!node.contains(children)) continue;
        for (const nlohmann::json& child : node[children]) {
            if (const nlohmann::json* found = window_of(child, pid)) return found;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<SwayPlace> sway_place_of_this_window()
{
    std::string tree_text;
    if (!run_command({"swaymsg", "-r", "-t", "get_tree"}, &tree_text)) {
        ADD_FAILURE() << "swaymsg could not give the window tree";
        return std::nullopt;
    }
    const nlohmann::json tree = nlohmann::json::parse(tree_text, nullptr, false);
    const nlohmann::json* window = tree.is_discarded() ? nullptr : window_of(tree, getpid());
    if (window == nullptr) {
        ADD_FAILURE() << "no window of this process in sway's tree";
        return std::nullopt;
    }
    // `rect` is the container on the screen, `window_rect` the client's content inside it.
    const nlohmann::json& outer = (*window)["rect"];
    const nlohmann::json& inner = (*window)["window_rect"];
    return SwayPlace{.x = outer["x"].get<int>() + inner["x"].get<int>(),
                     .y = outer["y"].get<int>() + inner["y"].get<int>()};
}

bool sway_move_pointer(int x, int y)
{
    // The seat has a pointer (with_sway.sh holds one), so the cursor's move reaches the window under
    // it as pointer motion.
    return run_command({"swaymsg", "seat", "seat0", "cursor", "set", std::to_string(x), std::to_string(y)});
}

GdkPixbuf* sway_screenshot(int x, int y, int width, int height)
{
    char path[] = "/tmp/kestrova-grim-XXXXXX.png";
    const int fd = g_mkstemp(path);
    if (fd < 0) return nullptr;
    close(fd);
    const std::string geometry = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
                                 "x" + std::to_string(height);
    GdkPixbuf* pixels = nullptr;
    if (run_command({"grim", "-t", "png", "-g", geometry, path}))
        pixels = gdk_pixbuf_new_from_file(path, nullptr);
    unlink(path);
    return pixels;
}

}  // namespace kestrova::window_test
