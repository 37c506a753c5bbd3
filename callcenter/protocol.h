#pragma once

#include <string>

// The call-centre message catalogue. Values go in exactly as given, without escaping.
// Codes of received messages that the main window acts on (9001 and 9002 are found by their whole
// "<MsgType>…</MsgType>" element in the receive hook).
constexpr long long MSG_CALL_GUID = 6003;
constexpr long long MSG_CALL_ENDED = 6007;
constexpr long long MSG_CALL_ENDED_OTHER = 6008;
constexpr long long MSG_ACKNOWLEDGE = 9006;

// 8001: registers the line number with the program's own port (announced as the stored text).
std::string RegisterMessage(const std::string& lineNumber, const std::string& localPort);
// "<TellGuid>…</TellGuid>", or empty for an empty GUID.
std::string TellGuidElement(const std::string& tellGuid);
// 8061, ordinary form.
std::string DialMessage(const std::string& lineNumber, const std::string& callerNo, const std::string& callee,
                        const std::string& guidElement);
// 8061, fixed-caller form for a juxiang of 1 or more.
std::string FixedCallerDialMessage(const std::string& lineNumber, const std::string& callee, const std::string& juxiang,
                                   const std::string& guidElement);
// 8045: dial through the desk phone's action URL at deskPhoneIp.
std::string DeskPhoneDialMessage(const std::string& deskPhoneIp, const std::string& lineNumber,
                                 const std::string& callee, const std::string& guidElement,
                                 const std::string& deskPhoneUser, const std::string& deskPhonePassword);

// The MsgType value, trimmed and read as a decimal integer; 0 when missing or not a number.
long long MessageType(const std::string& text);
// Leading white space, an optional sign, then digits, as strtoll reads them (out-of-range values
// clamp to the limits); 0 when there are none.
long long ReadDecimal(const std::string& text);
