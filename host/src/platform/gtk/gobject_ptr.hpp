#pragma once

// Owners for what GLib hands out: a reference on a GObject, memory to g_free, and a signal
// connection that is undone when its owner goes. Each releases exactly once, in its destructor.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace kestrova::platform::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// One reference on a GObject of type T.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already holds (a "transfer full" result).
template <typename T>
GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object);
}

// Adds a reference of its own to an object someone else owns.
template <typename T>
GObjectPtr<T> share(T* object)
{
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr<T>(object);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// A string or block to be released with g_free.
using GCharPtr = std::unique_ptr<gchar, GFree>;

// A signal handler, disconnected when this goes. It keeps a reference on the object, so the
// object cannot be finalised while the handler's data may still be reached from it.
class SignalConnection {
   public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data)
        : object_(share(G_OBJECT(instance))), id_(g_signal_connect(instance, signal, handler, data))
    {
    }
    SignalConnection(SignalConnection&& other) noexcept
        : object_(std::move(other.object_)), id_(std::exchange(other.id_, 0))
    {
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            object_ = std::move(other.object_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        if (object_ != nullptr && id_ != 0 && g_signal_handler_is_connected(object_.get(), id_))
            g_signal_handler_disconnect(object_.get(), id_);
        id_ = 0;
        object_.reset();
    }

   private:
    GObjectPtr<GObject> object_;
    gulong id_ = 0;
};

}  // namespace kestrova::platform::gtk
