#pragma once

#include <string>

// A tel:, callto: or sip: URL that another program opened with vlBrowser (handed to the running copy, or
// given to this start). A signed-in agent's window comes to the front; a number that is not digits with at most one
// leading "+" is refused with a message; without a signed-in agent the agent is told to sign in first and
// the number is not kept; a signed-in agent is asked "拨打 <number>？" and only 确定 dials, as a page's
// qlt:callee=<number> does, without a record id. While one question is open, a further request is
// dropped (and logged). GUI thread.
void AnswerExternalDial(const std::string& url);
