// What the engine's helpers say while the engine starts. The engine launches its page process
// through bubblewrap, which writes why it fails to the standard error stream it inherits, and the
// engine itself only learns that its process went away. While the engine starts, the stream goes
// through a pipe that this process reads: every byte is passed on to the stream unchanged, and a
// copy is kept so that the shell can name the cause.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gtk/gtk_shell.hpp"

namespace kestrova::platform::gtk {

namespace {

// Enough for the helpers' last words; the start of a long stream matters least.
constexpr std::size_t kept_limit = 16 * 1024;

struct Relay {
    std::mutex lock;
    int from = -1;  // the pipe's reading end, non-blocking
    int to = -1;    // the stream as it was
    bool keeping = true;
    std::string kept;
};

// The relay of the current start, while it keeps a copy. The engine's log writer may stop it from
// another thread.
std::mutex current_lock;
std::shared_ptr<Relay> current;

void write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;  // the stream is gone: nothing else to do with the bytes
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}

// Passes on what the pipe holds now; false once every writer has closed it. Called with the lock.
bool pass_on(Relay& relay)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(relay.from, buffer, sizeof buffer);
        if (got > 0) {
            write_all(relay.to, buffer, static_cast<std::size_t>(got));
            if (relay.keeping) {
                relay.kept.append(buffer, static_cast<std::size_t>(got));
                if (relay.kept.size() > kept_limit) relay.kept.erase(0, relay.kept.size() - kept_limit);
            }
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0;  // 0: end of the stream; EAGAIN: nothing more for now
    }
}

// Runs until every process holding the pipe as its error stream has ended, the engine's helpers
// included, which may outlive the start by far.
void relay_until_closed(std::shared_ptr<Relay> relay)
{
    pollfd wait{.fd = relay->from, .events = POLLIN, .revents = 0};
    for (;;) {
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) break;
        const std::lock_guard held(relay->lock);
        if (!pass_on(*relay)) break;
    }
    close(relay->from);
    close(relay->to);
}

}  // namespace

void listen_to_helpers()
{
    const std::lock_guard guard(current_lock);
    if (current) return;
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) return;  // the engine starts all the same, only unheard
    auto relay = std::make_shared<Relay>();
    relay->from = ends[0];
    relay->to = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (relay->to < 0) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    fcntl(relay->from, F_SETFL, O_NONBLOCK);
    std::fflush(stderr);
    dup2(ends[1], STDERR_FILENO);  // inherited by the processes the engine launches
    close(ends[1]);
    current = relay;
    std::thread(relay_until_closed, std::move(relay)).detach();
}

std::string stop_listening_to_helpers()
{
    const std::lock_guard guard(current_lock);
    const std::shared_ptr<Relay> relay = std::move(current);
    if (!relay) return {};
    std::fflush(stderr);
    const std::lock_guard held(relay->lock);
    pass_on(*relay);  // what is written already is heard now
    relay->keeping = false;
    dup2(relay->to, STDERR_FILENO);
    return std::move(relay->kept);
}

}  // namespace kestrova::platform::gtk
