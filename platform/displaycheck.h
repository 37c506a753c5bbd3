#pragma once

#include <string>

namespace platform {

// Why Qt, asked to open windows with this environment, would find no display it can use, as words that say
// what to set ("cannot open the X display ":5" that DISPLAY names ..."); empty when one of the platforms
// Qt would try can be used. Only Qt's X11 and Wayland platforms are judged: any other platform that
// QT_QPA_PLATFORM names (offscreen, vnc, ...) is left to Qt.
std::string DisplayProblem();

} // namespace platform
