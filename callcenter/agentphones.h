#pragma once

#include <string>

// SessionInfo.phone and SessionInfo.fenji are set by the back-office sign-in on the window thread after
// the start page has been asked for, while a dial request may already read them. Every access outside
// the sign-in's single-threaded start goes through these functions, which hold one lock.
void SetAgentPhones(const std::string& phone, const std::string& fenji);
void GetAgentPhones(std::string& phone, std::string& fenji);

// The agent's line number: the extension (fenji) when it is set, else the desk phone.
std::string AgentLineNumber();
