// JUCE's own X11 connection is looked at for events waiting in Xlib's queue, so its X11
// declarations are wanted here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowHints.h"

#if JUCE_LINUX || JUCE_BSD
#if __has_include(<juce_events/native/juce_linux_EventLoopInternal.h>)
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#define TIRU2_HAS_FD_DISPATCH 1
#elif __has_include(<juce_events/native/juce_EventLoopInternal_linux.h>)
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#define TIRU2_HAS_FD_DISPATCH 1
#else
#define TIRU2_HAS_FD_DISPATCH 0
#endif
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#endif

namespace ui
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// libX11, opened at run time as JUCE opens it: nothing links against it, and a machine without
// it simply gets no hints.
struct Xlib
{
    Xlib()
        : library(dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
    {
        if (library == nullptr)
            return;
        load(openDisplay, "XOpenDisplay");
        load(closeDisplay, "XCloseDisplay");
        load(getGeometry, "XGetGeometry");
        load(getWindowAttributes, "XGetWindowAttributes");
        load(allocSizeHints, "XAllocSizeHints");
        load(setNormalHints, "XSetWMNormalHints");
        load(getNormalHints, "XGetWMNormalHints");
        load(selectInput, "XSelectInput");
        load(pending, "XPending");
        load(nextEvent, "XNextEvent");
        load(free, "XFree");
        load(flush, "XFlush");
        load(setErrorHandler, "XSetErrorHandler");
    }

    template <typename Function>
    void load(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(library, name));
        ok = ok && function != nullptr;
    }

    void* library;
    bool ok = true;
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XGetGeometry) getGeometry = nullptr;
    decltype(&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&XAllocSizeHints) allocSizeHints = nullptr;
    decltype(&XSetWMNormalHints) setNormalHints = nullptr;
    decltype(&XGetWMNormalHints) getNormalHints = nullptr;
    decltype(&XSelectInput) selectInput = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) nextEvent = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSetErrorHandler) setErrorHandler = nullptr;
};

Xlib& xlib()
{
    static Xlib x;
    return x;
}

// Sets the hints of window to its present size on display.
bool fixOn(::Display* display, ::Window window)
{
    auto& x = xlib();
    bool done = false;
    ::Window root = 0;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (x.getGeometry(display, window, &root, &left, &top, &width, &height, &border, &depth) != 0 &&
        width > 0 && height > 0)
    {
        if (auto* hints = x.allocSizeHints())
        {
            hints->flags = PPosition | PSize | PMinSize | PMaxSize;
            hints->x = left;
            hints->y = top;
            hints->width = hints->min_width = hints->max_width = static_cast<int>(width);
            hints->height = hints->min_height = hints->max_height = static_cast<int>(height);
            x.setNormalHints(display, window, hints);
            x.free(hints);
            x.flush(display);
            done = true;
        }
    }
    return done;
}

// Whether window's hints fix it at its present size.
bool isFixed(::Display* display, ::Window window)
{
    auto& x = xlib();
    ::Window root = 0;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (x.getGeometry(display, window, &root, &left, &top, &width, &height, &border, &depth) == 0)
        return true; // gone: nothing to fix
    XSizeHints hints{};
    long supplied = 0;
    if (x.getNormalHints(display, window, &hints, &supplied) == 0)
        return false;
    const long both = PMinSize | PMaxSize;
    return (hints.flags & both) == both && hints.min_width == static_cast<int>(width) &&
           hints.max_width == static_cast<int>(width) && hints.min_height == static_cast<int>(height) &&
           hints.max_height == static_cast<int>(height);
}

// A window that has gone raises BadWindow on our own connection, and a host's handler (GDK's)
// may end the process over an error it does not expect: while one of these lives, errors are
// ignored.
struct IgnoredErrors
{
    IgnoredErrors()
        : previous(xlib().setErrorHandler([](::Display*, XErrorEvent*) { return 0; }))
    {
    }
    ~IgnoredErrors() { xlib().setErrorHandler(previous); }
    IgnoredErrors(const IgnoredErrors&) = delete;
    IgnoredErrors& operator=(const IgnoredErrors&) = delete;

    int (*previous)(::Display*, XErrorEvent*);
};

::Window windowOf(const juce::ComponentPeer& peer)
{
    return static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer.getNativeHandle()));
}
} // namespace

bool fixWindowSize(juce::ComponentPeer& peer)
{
    auto& x = xlib();
    const auto window = windowOf(peer);
    if (x.library == nullptr || !x.ok || window == 0)
        return false;

    // A connection of our own: window properties live on the server, whoever sets them.
    ::Display* display = x.openDisplay(nullptr);
    if (display == nullptr)
        return false;
    const bool done = fixOn(display, window);
    x.closeDisplay(display);
    return done;
}

struct FixedWindowSize::Connection
{
    ::Display* display = nullptr;
};

FixedWindowSize::FixedWindowSize() = default;

FixedWindowSize::~FixedWindowSize()
{
    if (connection != nullptr && connection->display != nullptr)
        xlib().closeDisplay(connection->display);
}

::Display* FixedWindowSize::display()
{
    auto& x = xlib();
    if (x.library == nullptr || !x.ok)
        return nullptr;
    if (connection == nullptr)
    {
        connection = std::make_unique<Connection>();
        connection->display = x.openDisplay(nullptr);
    }
    return connection->display;
}

bool FixedWindowSize::isViewable(juce::ComponentPeer& peer)
{
    ::Display* own = display();
    const auto handle = windowOf(peer);
    if (own == nullptr || handle == 0)
        return true;
    const IgnoredErrors quiet;
    XWindowAttributes attributes{};
    const bool asked = xlib().getWindowAttributes(own, handle, &attributes) != 0;
    return !asked || attributes.map_state == IsViewable;
}

bool FixedWindowSize::keep(juce::ComponentPeer* peer)
{
    auto& x = xlib();
    ::Display* display = this->display();
    if (display == nullptr)
        return false;

    const IgnoredErrors quiet;

    const auto handle = peer != nullptr ? windowOf(*peer) : ::Window(0);
    bool check = false;
    if (peer != watched || handle != window)
    {
        if (window != 0)
            x.selectInput(display, static_cast<::Window>(window), NoEventMask);
        watched = peer;
        window = handle;
        if (handle != 0)
            x.selectInput(display, handle, PropertyChangeMask | StructureNotifyMask);
        check = handle != 0;
    }

    // Only property and structure events of the watched window arrive here.
    while (x.pending(display) > 0)
    {
        XEvent event;
        x.nextEvent(display, &event);
        if (event.xany.window != static_cast<::Window>(window))
            continue;
        if ((event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS) ||
            event.type == ConfigureNotify)
            check = true;
    }

    bool set = false;
    if (check && window != 0 && !isFixed(display, static_cast<::Window>(window)))
        set = fixOn(display, static_cast<::Window>(window));
    x.flush(display);
    if (set)
        ++sets;
    return set;
}
#else
bool fixWindowSize(juce::ComponentPeer&)
{
    return false;
}

struct FixedWindowSize::Connection
{
};
FixedWindowSize::FixedWindowSize() = default;
FixedWindowSize::~FixedWindowSize() = default;
bool FixedWindowSize::keep(juce::ComponentPeer*)
{
    return false;
}
bool FixedWindowSize::isViewable(juce::ComponentPeer&)
{
    return true;
}
#endif

bool windowEventsWaiting()
{
#if (JUCE_LINUX || JUCE_BSD) && TIRU2_HAS_FD_DISPATCH
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (system == nullptr || system->getDisplay() == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued(system->getDisplay(), QueuedAlready) > 0;
#else
    return false;
#endif
}

void dispatchWaitingWindowEvents()
{
#if (JUCE_LINUX || JUCE_BSD) && TIRU2_HAS_FD_DISPATCH
    if (!windowEventsWaiting())
        return;
    int socket = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        socket = juce::X11Symbols::getInstance()->xConnectionNumber(
            juce::XWindowSystem::getInstanceWithoutCreating()->getDisplay());
    }
    // JUCE's own handler for its connection: it reads every event Xlib holds.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(socket);
#endif
}

} // namespace ui
