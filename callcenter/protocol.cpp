#include "callcenter/protocol.h"

#include <fmt/core.h>

#include <cstdlib>

std::string RegisterMessage(const std::string& lineNumber, const std::string& localPort)
{
    return fmt::format("<MsgType>8001</MsgType><TelNum>{0}</TelNum><AgentPORT>{1}</AgentPORT>", lineNumber, localPort);
}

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

std::string DeskPhoneDialMessage(const std::string& deskPhoneIp, const std::string& lineNumber,
                                 const std::string& callee, const std::string& guidElement,
                                 const std::string& deskPhoneUser, const std::string& deskPhonePassword)
{
    // The credentials are configuration texts and may hold braces: they stay out of the format string.
    return "<MsgType>8045</MsgType><SHREF>http://" + deskPhoneUser + ":" + deskPhonePassword +
           fmt::format("@{0}/servlet?key=number={2}</SHREF><TelNum>{1}</TelNum>{3}", deskPhoneIp, lineNumber, callee,
                       guidElement);
}

std::string TextBetween(const std::string& text, const std::string& open, const std::string& close)
{
    const size_t start = text.find(open);
    if (start == std::string::npos)
        return std::string();
    const std::string rest = text.substr(start + open.size());
    const size_t end = rest.find(close);
    return end == std::string::npos ? rest : rest.substr(0, end);
}

long long MessageType(const std::string& text)
{
    return ReadDecimal(TrimSpace(TextBetween(text, "<MsgType>", "</MsgType>")));
}

long long ReadDecimal(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::string TrimSpace(const std::string& text)
{
    static const char* const kSpace = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}
