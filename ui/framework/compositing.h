#pragma once

// Whether the desktop composites windows, so that a skinned window may draw its translucent shadow and
// round corners: on X11 only while a compositing manager runs (without one, translucent pixels show
// black); Wayland always composites; the offscreen platform keeps the alpha in its pictures. Asked once per
// window, when the window is made.
bool DesktopComposites();

// Tests: 1 or 0 fixes the answer, -1 asks the desktop again.
void SetDesktopCompositesForTesting(int answer);
