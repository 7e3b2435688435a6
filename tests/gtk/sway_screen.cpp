#include "sway_screen.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrova::window_test {

namespace {

// Runs a command to its end; its standard output when it exited with 0.
std::optional<std::string> output_of(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gint status = -1;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                      &out, nullptr, &status, &error);
    if (!ran) {
        ADD_FAILURE() << "cannot run " << argv.front() << ": " << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    std::string text = out != nullptr ? out : "";
    g_free(out);
    if (!g_spawn_check_wait_status(status, nullptr)) {
        ADD_FAILURE() << argv.front() << " failed";
        return std::nullopt;
    }
    return text;
}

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
    const std::optional<std::string> tree_text = output_of({"swaymsg", "-r", "-t", "get_tree"});
    if (!tree_text) return std::nullopt;
    const nlohmann::json tree = nlohmann::json::parse(*tree_text, nullptr, false);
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
    return output_of({"swaymsg", "seat", "seat0", "cursor", "set", std::to_string(x), std::to_string(y)})
        .has_value();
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
    if (output_of({"grim", "-t", "png", "-g", geometry, path}))
        pixels = gdk_pixbuf_new_from_file(path, nullptr);
    unlink(path);
    return pixels;
}

}  // namespace kestrova::window_test
