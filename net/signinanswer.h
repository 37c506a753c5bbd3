#pragma once

#include <string>

// The reading of the sign-in service's answers: "key=value" items separated by ",", from the cloud and,
// when the cloud sends the agent there, from the call centre's LAN server.

// The version marker of a cloud answer: everything after the first "version=", "0" without one. "1"
// sends the agent to the LAN server.
std::string SignInVersionMarker(const std::string& answer);

// Whether an answer is one to read: a cloud answer of version "0" names ccip or msg, any other version
// names a host; a LAN answer names ccip or code.
bool CloudAnswerUsable(const std::string& answer);
bool LanAnswerUsable(const std::string& answer);

// The LAN server of a cloud answer of version "1": from the first "host=" to one character before the
// first "version="; empty when there is no such text.
std::string LanHost(const std::string& answer);

// What the deciding answer says: the call centre's endpoints, or why the sign-in is refused.
struct SSignInAnswer
{
    bool refused = false;
    std::wstring refusal; // the text for the agent when refused
    std::string ccip;
    std::string host;
    std::string serverPort;
    std::string localPort;
};

// Reads the deciding answer (the cloud's, or for version "1" the LAN server's, with lanHost from LanHost),
// the whole of it, zero bytes included. A msg whose text comes out empty refuses with the network-failure
// text of its road.
SSignInAnswer ReadSignInAnswer(const std::string& answer, const std::string& version, const std::string& lanHost);
