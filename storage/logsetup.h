#pragma once

#include <ctime>
#include <string>

// Start-up: the operations log's folder (created owner-only), its day files older than the kept days
// removed (the upgrade log's files stay), and the writer that appends its lines to owner-only day files
// installed. Without a home directory the log stays off. now is the time the age is reckoned from.
void OpenOperationsLog(std::time_t now = std::time(nullptr));

// The operations log's folder with a trailing "/"; empty before OpenOperationsLog or without a home.
std::wstring OperationsLogDir();

// Where the upgrade log goes: the program folder, or the operations log's folder when this user cannot
// write the program folder (a system install).
std::wstring UpgradeLogDir();

// The start-up lines of the operations log: start and version, the settings files, the cloud host in
// use, and a warning when that host is still the built-in placeholder (every agent then stays offline).
// After app.ini has been read.
void LogStartUp();

// Whether a host (host[:port]) lies under the reserved top-level domain "invalid" and so can never be
// reached: the built-in cloud hosts are such hosts, so that an unconfigured program fails plainly.
bool IsPlaceholderHost(const std::wstring& hostAndPort);
