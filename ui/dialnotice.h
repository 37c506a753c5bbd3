#pragma once

#include <string>

// The text the agent reads when a dial could not be sent.
extern const wchar_t* const kDialNotSentText;

// Places the call of a dial URL (DialFromUrl). When its message could not be sent (no network, no route)
// the agent is told, in the message box over the main window, once the request that asked for it has
// returned; while that box is open a further failed dial is only logged. Nothing is kept to send later.
// GUI thread.
void DialAndTellWhenNotSent(const std::string& url);
