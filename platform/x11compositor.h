#pragma once

namespace platform {

// Whether a compositing manager runs on the X display named by $DISPLAY: it owns the selection
// _NET_WM_CM_S<screen>. Without one, X shows translucent window pixels as black. False when the display
// cannot be reached.
bool X11CompositorRunning();

} // namespace platform
