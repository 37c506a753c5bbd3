#pragma once

// Brings the window the agent works in to the front, as a second start of the program asks: an open
// modal window (the login window, a message box), else the main window once the agent has signed in
// (restored when minimised, shown when hidden in the notification area), else any visible window.
// GUI thread.
void BringProgramToFront();
