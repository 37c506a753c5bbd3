/*
 * Finds the compositor by asking the X server who owns a selection named after the screen. One
 * connection serves two blocking round trips, name to atom and then atom to owner, and is closed
 * on every return.
 */
#include "platform/x11compositor.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace platform {

bool X11CompositorRunning()
{
    int screen = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screen),
                                                                                  &xcb_disconnect);
    // xcb_connect hands back an object even when it fails, so the error check is what notices an
    // unreachable display.
    if (!connection || xcb_connection_has_error(connection.get()))
        return false;
    // With DISPLAY=:0.1 the screen is 1 and the selection _NET_WM_CM_S1.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection.get(), 0, static_cast<uint16_t>(name.size()), name.c_str());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection.get(), atomCookie, nullptr), &std::free);
    if (!atom)
        return false;
    const xcb_get_selection_owner_cookie_t ownerCookie = xcb_get_selection_owner(connection.get(), atom->atom);
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection.get(), ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace platform
