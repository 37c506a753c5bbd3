#pragma once

// The program's own window messages and timers.
constexpr unsigned WM_TRAYICON = 1025;
constexpr unsigned WM_UPDATE_PROGRESS = 2026;
constexpr unsigned WM_UPDATE_DONE = 2027;
constexpr unsigned WM_CHECK_VERSION_DONE = 2028;
constexpr unsigned WM_SIGNIN_DONE = 2029;
constexpr unsigned WM_DATAGRAM = 2031;
constexpr unsigned WM_RECORD_TELL = 2033;
// The network watch to the main window: wParam a platform::NetworkEvent (link down, link up, woken).
constexpr unsigned WM_NETWORK_EVENT = 2050;
// The desktop session or the terminal ends the program (SIGTERM, SIGINT, SIGHUP): the main window closes as
// its close button closes it, without a question.
constexpr unsigned WM_END_SESSION = 2034;
// The back-office sign-in's worker to the agent's session, wParam naming the session's run: a request's
// attempt starts (lParam its number), the sign-in has its answer, the user-phone query has its answer
// (lParam 1 when it named numbers).
constexpr unsigned WM_BACKOFFICE_PROGRESS = 2040;
constexpr unsigned WM_BACKOFFICE_SIGNED_IN = 2041;
constexpr unsigned WM_BACKOFFICE_PHONES = 2042;

// Timers of the main window, the call-centre link, the login window and the updater's dialog.
constexpr unsigned TIMER_OPEN_LOGIN = 0;
constexpr unsigned TIMER_REGISTER = 1;
constexpr unsigned TIMER_VERSION_GATE = 3;
constexpr unsigned TIMER_LOGIN_FOCUS = 4;
constexpr unsigned TIMER_INSTALL = 0;
