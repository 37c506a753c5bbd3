#include "callcenter/dialrequest.h"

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
bool IsRepeatedDial(const std::string& url)
{
    static std::mutex lock;
    static std::string lastUrl;
    static std::chrono::steady_clock::time_point lastSent;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> hold(lock);
    if (url == lastUrl && now - lastSent < timing::Periods().repeatedDialWindow)
        return true;
    lastUrl = url;
    lastSent = now;
    return false;
}

} // namespace

void DialFromUrl(const std::string& url)
{
    if (url.empty() || url.find("callee") == std::string::npos)
        return;
    const DialParameters parameters = ParseDialUrl(url);
    if (HoldsMarkup(parameters.callee) || HoldsMarkup(parameters.tellGuid) || HoldsMarkup(parameters.juxiang))
        return;
    // The record id is handed to the window thread under the link's own lock (SetRecId). A repeated dial
    // changes nothing.
    bool repeated = false;
    if (!WithAttachedLink([&](CCallCenterLink& link) {
            repeated = IsRepeatedDial(url);
            if (repeated)
                return;
            link.SetRecId(parameters.recId);
            link.NoteCallStarted();
        }) ||
        repeated)
        return;
    SendToCallCenter(TrimSpace(BuildDialMessage(parameters)));
}

bool IsValidIPv4(const std::string& text)
{
    static const boost::regex expression(
        "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$");
    return boost::regex_match(text, expression);
}
