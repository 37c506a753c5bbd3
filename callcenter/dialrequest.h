#pragma once

#include <string>

enum class DialOutcome
{
    Ignored, // no dial, no link, a repeated dial: nothing sent, nothing stored
    Sent,    // the dial message went out
    NotSent, // the dial message could not be sent (no link, no route): no call, nothing kept to send later
};

// Places the call that a page's qlt: URL asks for: stores its record id in the attached link and sends
// an 8061 or 8045 message to the call-centre server. Reached from the qlt: scheme handler with the whole
// URL (on the GUI thread with this browser engine; any thread is safe). A URL without "callee", no
// attached link, or a callee, tell_guid or juxiang holding "<" or ">" sends nothing and stores nothing;
// nor does the same URL again within the repeated-dial window (timing) of its last dial, as a double
// click on a dial link makes. A message that cannot be sent is logged and NotSent; it stores nothing and
// is never sent later.
DialOutcome DialFromUrl(const std::string& url);

// True when the whole text is a dotted IPv4 address: four numbers 0..255, no leading zeros, nothing else.
bool IsValidIPv4(const std::string& text);
