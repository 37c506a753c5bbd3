#pragma once

#include <string>

// The setting proxy, for every HTTP exchange and the browser engine: empty or "system" leaves the desktop's
// proxy environment (https_proxy, http_proxy, no_proxy) in charge, as without the setting; "none" goes
// direct whatever the environment says; "http://[user:password@]host:port" sends every request through
// that proxy (no_proxy is not looked at) and never falls back to a direct connection. A value of none of
// these forms counts as "system"; the start-up log says so.
struct SProxySetting
{
    enum class EMode
    {
        System,
        None,
        Fixed
    };
    EMode mode = EMode::System;
    std::string host; // Fixed: the proxy's host, an IPv6 address without its brackets
    int port = 0;
    std::string user; // Fixed: the credentials, percent-decoded; empty when none are given
    std::string password;

    // "host:port" ("[v6]:port"), never the credentials: how logs and messages name the proxy.
    std::string HostPort() const;
};

// Parses a value of the setting; false (and System) for a value of none of the forms.
bool ParseProxySetting(const std::string& value, SProxySetting& setting);

// The setting in effect now (read from the settings at each call).
SProxySetting ProxyInEffect();

// The operations-log line of start-up: which proxy is in effect, without the credentials.
void LogProxyInEffect();

// Gives a libcurl easy handle (a CURL*) the proxy in effect.
void UseProxyInEffect(void* curl);

// After a transfer on a handle that UseProxyInEffect set up: when a fixed proxy could not be reached,
// refused the tunnel or rejected the credentials, one operations-log line names it (host:port) and the
// address asked for (without its query). True when it logged.
bool LogProxyFailure(void* curl, int curlCode, const std::string& url);
