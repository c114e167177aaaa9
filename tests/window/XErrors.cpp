/*
 * Records X server errors in a mutex-guarded list instead of letting Xlib's default handler end
 * the process. recordXErrors installs the handler, xErrors reads the list, and
 * isMissingWindowManagerAtom marks the BadAtom property errors a test may accept.
 */
#include "XErrors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <mutex>

namespace windowtest
{
namespace
{
std::mutex mutex;
std::vector<XErrorRecord> errors;

int onXError(Display*, XErrorEvent* event)
{
    const std::lock_guard<std::mutex> lock(mutex);
    errors.push_back({event->error_code, event->request_code, event->resourceid});
    return 0;
}
} // namespace

void recordXErrors()
{
    XSetErrorHandler(onXError);
}

std::vector<XErrorRecord> xErrors()
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy, so callers iterate it after the lock is released.
    return errors;
}

bool isMissingWindowManagerAtom(const XErrorRecord& error)
{
    return error.errorCode == BadAtom && error.resource == 0 &&
           (error.requestCode == X_GetProperty || error.requestCode == X_ChangeProperty);
}

std::string describe(const XErrorRecord& error)
{
    return "X error " + std::to_string(error.errorCode) + " on request " + std::to_string(error.requestCode) +
           " for resource " + std::to_string(error.resource);
}
} // namespace windowtest
