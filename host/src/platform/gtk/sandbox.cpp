// Whether the web engine's process sandbox can be set up on this system. The engine builds it
// with bubblewrap (and filters the session bus through xdg-dbus-proxy), at the paths it was built
// with. Where bubblewrap cannot make its namespaces (user namespaces switched off, a container that
// forbids them), the engine would fail to start every web process; asking first lets the shell run
// the page without the sandbox instead.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// Where Debian's WebKitGTK looks for its helpers; not searched in PATH.
constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* dbus_proxy = "/usr/bin/xdg-dbus-proxy";

}  // namespace

SandboxProbe start_sandbox_probe()
{
    SandboxProbe probe;
    for (const char* helper : {bubblewrap, dbus_proxy}) {
        if (!g_file_test(helper, G_FILE_TEST_IS_EXECUTABLE)) {
            probe.verdict = std::string(helper) + " is missing";
            return probe;
        }
    }
    // The same namespaces the engine asks for, around a program that does nothing.
    const char* argv[] = {bubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/",
                          "true",     nullptr};
    GError* error = nullptr;
    const gboolean started = g_spawn_async_with_pipes(
        nullptr, const_cast<gchar**>(argv), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
        &probe.pid, nullptr, nullptr, &probe.errors, &error);
    if (!started) {
        probe.verdict = std::string(bubblewrap) + " cannot be run: " + error->message;
        g_error_free(error);
    }
    return probe;
}

std::optional<std::string> sandbox_unavailable(SandboxProbe& probe)
{
    if (probe.pid == 0) return probe.verdict;
    std::string said;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(probe.errors, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) said.append(buffer, static_cast<std::size_t>(got));
    }
    close(probe.errors);
    int status = 0;
    while (waitpid(probe.pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_spawn_close_pid(probe.pid);
    probe.pid = 0;
    if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
    const GCharPtr detail(g_strstrip(g_strdup(said.c_str())));
    probe.verdict = std::string(bubblewrap) + " cannot set up the sandbox" +
                    (*detail.get() != '\0' ? std::string(": ") + detail.get() : std::string());
    return probe.verdict;
}

}  // namespace kestrova::platform::gtk
