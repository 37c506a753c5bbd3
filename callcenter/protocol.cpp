/*
 * Builds the texts sent to the call centre and reads numbers out of those received. Each builder
 * only formats; choosing between the dial forms and checking the values is the caller's part, done
 * in dialrequest.cpp.
 */
#include "callcenter/protocol.h"

#include "base/textutil.h"

#include <fmt/core.h>

#include <cstdlib>

std::string RegisterMessage(const std::string& lineNumber, const std::string& localPort)
{
    return fmt::format("<MsgType>8001</MsgType><TelNum>{0}</TelNum><AgentPORT>{1}</AgentPORT>", lineNumber, localPort);
}

// An empty GUID leaves the element out altogether, so the dial builders can append the result
// without a check.
std::string TellGuidElement(const std::string& tellGuid)
{
    return tellGuid.empty() ? std::string() : fmt::format("<TellGuid>{0}</TellGuid>", tellGuid);
}

std::string DialMessage(const std::string& lineNumber, const std::string& callerNo, const std::string& callee,
                        const std::string& guidElement)
{
    return fmt::format("<MsgType>8061</MsgType><TelNum>{0}</TelNum><CallerNo>{1}</CallerNo><CalleeNo>{2}</CalleeNo>{3}",
                       lineNumber, callerNo, callee, guidElement);
}

std::string FixedCallerDialMessage(const std::string& lineNumber, const std::string& callee, const std::string& juxiang,
                                   const std::string& guidElement)
{
    return fmt::format("<MsgType>8061</MsgType><TelNum>{0}</TelNum><CallerNo>20220816001</CallerNo>"
                       "<CalleeNo>{1}</CalleeNo><CallJuXiang>{2}</CallJuXiang>{3}",
                       lineNumber, callee, juxiang, guidElement);
}

// The placeholders are numbered by argument, not by position: callee ({2}) goes into the URL,
// lineNumber ({1}) into TelNum after it.
std::string DeskPhoneDialMessage(const std::string& deskPhoneIp, const std::string& lineNumber,
                                 const std::string& callee, const std::string& guidElement,
                                 const std::string& deskPhoneUser, const std::string& deskPhonePassword)
{
    // The credentials are configuration texts and may hold braces: they stay out of the format string.
    return "<MsgType>8045</MsgType><SHREF>http://" + deskPhoneUser + ":" + deskPhonePassword +
           fmt::format("@{0}/servlet?key=number={2}</SHREF><TelNum>{1}</TelNum>{3}", deskPhoneIp, lineNumber, callee,
                       guidElement);
}

// A text without a type gives 0, which matches no case in the link's ProcessDatagrams and is
// dropped there.
long long MessageType(const std::string& text)
{
    return ReadDecimal(TrimSpace(TextBetween(text, "<MsgType>", "</MsgType>")));
}

// Reading stops at the first character that is no digit: "12ab" gives 12. "0" and "abc" both give
// 0, so callers test for a value of at least 1.
long long ReadDecimal(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}
