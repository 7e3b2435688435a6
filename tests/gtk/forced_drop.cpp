// Another X client that drops one address onto a window whatever the window answers, as a hostile
// program can: it speaks the drag-and-drop protocol (XDND, version 5) itself, and sends the drop
// even after the target has refused the drag. For the tests of what the window does with drops
// it did not accept.
//   kestrova_forced_drop <target window id> <root x> <root y> <address>
// Prints "status <accepted>" when the target answers the position, "asked <type>" for each time
// the target asks for the dropped data, and "finished <accepted>" once the target says it is done
// with the drop; exits 0 then, or 1 if the target has not finished within 30 seconds.
//
// Messages and their fields as freedesktop.org's XDND protocol page defines them:
// https://www.freedesktop.org/wiki/Specifications/XDND/.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* display = nullptr;
Window source = 0;
Window target = 0;

Atom atom(const char* name)
{
    return XInternAtom(display, name, False);
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void send(const char* type, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// The address, in whichever of the offered types the target asks for.
void answer(const XSelectionRequestEvent& request, const std::string& address)
{
    char* name = XGetAtomName(display, request.target);
    say(std::string("asked ") + (name != nullptr ? name : "?"));
    if (name != nullptr) XFree(name);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = request.property != None ? request.property : request.target;
    const std::string text = request.target == atom("text/uri-list") ? address + "\r\n" : address;
    XChangeProperty(display, request.requestor, reply.xselection.property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// A server time stamp, which the target uses for its questions about the data.
Time server_time()
{
    XChangeProperty(display, source, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, source, PropertyChangeMask, &event);
    return event.xproperty.time;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <target window id> <root x> <root y> <address>\n", argv[0]);
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const long x = std::strtol(argv[2], nullptr, 10);
    const long y = std::strtol(argv[3], nullptr, 10);
    const std::string address = argv[4];

    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    source = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWEventMask, &attributes);
    const Time time = server_time();
    XSetSelectionOwner(display, atom("XdndSelection"), source, time);

    // Enter, offering the types a browser offers for a link; then a position over the point.
    constexpr long version = 5;
    send("XdndEnter", version << 24, static_cast<long>(atom("text/uri-list")),
         static_cast<long>(atom("UTF8_STRING")), static_cast<long>(atom("text/plain")));
    send("XdndPosition", 0, (x << 16) | (y & 0xffff), static_cast<long>(time),
         static_cast<long>(atom("XdndActionCopy")));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (XPending(display) == 0) {
            // Wait for the next event, a moment at most, to look at the clock again.
            const int socket = ConnectionNumber(display);
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket, &readable);
            timeval wait{0, 100000};
            select(socket + 1, &readable, nullptr, nullptr, &wait);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            answer(event.xselectionrequest, address);
        } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
            say("status " + std::to_string(event.xclient.data.l[1] & 1));
            if (!dropped) {
                // Whatever the answer was.
                dropped = true;
                send("XdndDrop", 0, static_cast<long>(time), 0, 0);
            }
        } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
            say("finished " + std::to_string(event.xclient.data.l[1] & 1));
            XCloseDisplay(display);
            return 0;
        }
    }
    say(dropped ? "no finish" : "no status");
    XCloseDisplay(display);
    return 1;
}
