#include "WindowHints.h"

#if JUCE_LINUX || JUCE_BSD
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
        load(allocSizeHints, "XAllocSizeHints");
        load(setNormalHints, "XSetWMNormalHints");
        load(free, "XFree");
        load(flush, "XFlush");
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
    decltype(&XAllocSizeHints) allocSizeHints = nullptr;
    decltype(&XSetWMNormalHints) setNormalHints = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XFlush) flush = nullptr;
};
} // namespace

bool fixWindowSize(juce::ComponentPeer& peer)
{
    static Xlib x;
    const auto window =
        static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(peer.getNativeHandle()));
    if (x.library == nullptr || !x.ok || window == 0)
        return false;

    // A connection of our own: window properties live on the server, whoever sets them.
    ::Display* display = x.openDisplay(nullptr);
    if (display == nullptr)
        return false;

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
    x.closeDisplay(display);
    return done;
}
#else
bool fixWindowSize(juce::ComponentPeer&)
{
    return false;
}
#endif
} // namespace ui
