/*
 * Guards the two numbers in SessionInfo with one mutex, so a reader gets both from the same
 * update.
 */
#include "callcenter/agentphones.h"

#include "base/processstate.h"

#include <mutex>

namespace {

std::mutex g_phonesMutex;

} // namespace

void SetAgentPhones(const std::string& phone, const std::string& fenji)
{
    std::lock_guard<std::mutex> lock(g_phonesMutex);
    SessionInfo.phone = phone;
    SessionInfo.fenji = fenji;
}

void GetAgentPhones(std::string& phone, std::string& fenji)
{
    std::lock_guard<std::mutex> lock(g_phonesMutex);
    phone = SessionInfo.phone;
    fenji = SessionInfo.fenji;
}

std::string AgentLineNumber()
{
    std::lock_guard<std::mutex> lock(g_phonesMutex);
    // With fenji "801" and phone "5550" this gives "801"; with both empty, an empty string.
    return SessionInfo.fenji.empty() ? SessionInfo.phone : SessionInfo.fenji;
}
