#include "callcenter/dialrequest.h"

#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "callcenter/agentphones.h"
#include "callcenter/callcenterlink.h"
#include "callcenter/dovrinsocket.h"
#include "callcenter/protocol.h"
#include "storage/appconfig.h"

#include <boost/regex.hpp>

#include <chrono>
#include <mutex>

namespace {

struct DialParameters
{
    std::string recId;
    std::string callee;
    std::string tellGuid;
    std::string juxiang;
    std::string ip;
};

// Every key found anywhere in a piece takes the text after the piece's first "=" (the whole piece when
// it has none); later pieces overwrite earlier ones.
DialParameters ParseDialUrl(const std::string& url)
{
    DialParameters parameters;
    const std::pair<const char*, std::string DialParameters::*> keys[] = {{"rec-id", &DialParameters::recId},
                                                                          {"callee", &DialParameters::callee},
                                                                          {"tell_guid", &DialParameters::tellGuid},
                                                                          {"juxiang", &DialParameters::juxiang},
                                                                          {"ip", &DialParameters::ip}};
    for (const std::string& piece : SplitString("&", url)) {
        if (piece.empty())
            continue;
        const size_t equals = piece.find('=');
        const std::string value = equals == std::string::npos ? piece : piece.substr(equals + 1);
        for (const auto& [key, member] : keys) {
            if (piece.find(key) != std::string::npos)
                parameters.*member = value;
        }
    }
    return parameters;
}

// The message's values are inserted unescaped: an angle bracket would add elements that the server reads.
bool HoldsMarkup(const std::string& value)
{
    return value.find_first_of("<>") != std::string::npos;
}

std::string BuildDialMessage(const DialParameters& parameters)
{
    const std::string guidElement = TellGuidElement(parameters.tellGuid);
    const std::string lineNumber = AgentLineNumber();
    if (!parameters.ip.empty() && IsValidIPv4(parameters.ip)) {
        return DeskPhoneDialMessage(parameters.ip, lineNumber, parameters.callee, guidElement,
                                    Utf8FromWide(AppSetting(L"deskphone_user")),
                                    Utf8FromWide(AppSetting(L"deskphone_password")));
    }
    if (ReadDecimal(parameters.juxiang) >= 1)
        return FixedCallerDialMessage(lineNumber, parameters.callee, parameters.juxiang, guidElement);
    const std::string callerNo = SessionInfo.companyid == "1002" ? "+8625" + lineNumber : lineNumber;
    return DialMessage(lineNumber, callerNo, parameters.callee, guidElement);
}

// A double click on a dial link asks twice for the same call: the same URL within the repeated-dial
// window of the last dial sent is that second click. Any thread.
std::mutex g_lastDialLock;
std::string g_lastDialUrl;
std::chrono::steady_clock::time_point g_lastDialSent;

bool IsRepeatedDial(const std::string& url)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(g_lastDialLock);
    if (url == g_lastDialUrl && now - g_lastDialSent < timing::Periods().repeatedDialWindow)
        return true;
    g_lastDialUrl = url;
    g_lastDialSent = now;
    return false;
}

// A dial that could not be sent was no call: the agent's next try of it is no second click.
void ForgetLastDial()
{
    std::lock_guard<std::mutex> hold(g_lastDialLock);
    g_lastDialUrl.clear();
}

} // namespace

DialOutcome DialFromUrl(const std::string& url)
{
    if (url.empty() || url.find("callee") == std::string::npos)
        return DialOutcome::Ignored;
    const DialParameters parameters = ParseDialUrl(url);
    if (HoldsMarkup(parameters.callee) || HoldsMarkup(parameters.tellGuid) || HoldsMarkup(parameters.juxiang))
        return DialOutcome::Ignored;
    // The datagram goes out under the link's lock, and only a dial that went out becomes the last dial with
    // its record id and a call in progress: the receive hook takes the same lock, so no answer to it is
    // handled before. A dial that could not be sent leaves the previous call's record id and state as they
    // were. A repeated dial changes nothing.
    DialOutcome outcome = DialOutcome::Ignored;
    WithAttachedLink([&](CCallCenterLink& link) {
        if (IsRepeatedDial(url))
            return;
        if (!SendToCallCenter(TrimSpace(BuildDialMessage(parameters)))) {
            ForgetLastDial();
            outcome = DialOutcome::NotSent;
            return;
        }
        link.NoteDial(parameters.recId);
        outcome = DialOutcome::Sent;
    });
    if (outcome == DialOutcome::NotSent) {
        OpLog(L"a dial could not be sent to the call centre at %s:%s (no network, no route): the call was not placed",
              WideFromUtf8(SessionInfo.ccip), WideFromUtf8(SessionInfo.serverport));
    }
    if (outcome != DialOutcome::Ignored) {
        const wchar_t* road = !parameters.ip.empty() && IsValidIPv4(parameters.ip) ? L"through the desk phone"
                              : ReadDecimal(parameters.juxiang) >= 1               ? L"with a fixed caller number"
                                                                                   : L"from the agent's line";
        OpLog(L"dial %s %s (record %s, call %s)%s", WideFromUtf8(MaskedNumber(parameters.callee)), road,
              WideFromUtf8(parameters.recId), WideFromUtf8(parameters.tellGuid),
              outcome == DialOutcome::Sent ? L"" : L": not sent");
    }
    return outcome;
}

bool IsValidIPv4(const std::string& text)
{
    static const boost::regex expression(
        "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$");
    return boost::regex_match(text, expression);
}
