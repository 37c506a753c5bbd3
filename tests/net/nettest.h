#pragma once

#include "platform/windowmessages.h"
#include "tests/support/peerprocess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The ground every net test stands on, made once per test process by main(): data, download and
// program directories under one temporary directory, app.ini with ca_file naming the CA that every
// HTTPS peer of this process is issued from (the client loads its trust store once per process).
void PrepareNetTestGround();
void SetAppSetting(const std::wstring& key, const std::wstring& value);
std::string CaDirectory();
std::string ProgramLogPath(); // today's diagnostic log in g_strProgramDir

// A peer of tests/peers/ given the process's CA directory; fails the test when it does not come up.
std::unique_ptr<PeerProcess> StartPeer(const std::string& script, std::vector<std::string> args = {});

// The requests a scripted peer reported, read from its stdout ("event": "request" lines).
struct PeerRequest
{
    std::string method;
    std::string path;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string Header(const std::string& name) const; // empty when absent
};
bool ReadRequest(PeerProcess& peer, PeerRequest& request, int timeoutSeconds = 30);

// A plain registered window handle that records what is posted to it.
class MessageRecorder : public platform::MessageReceiver
{
public:
    struct Message
    {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    MessageRecorder();
    ~MessageRecorder() override;
    platform::WindowHandle Handle() const { return m_handle; }
    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Runs the event loop until a message of this number has arrived, up to timeoutSeconds.
    bool WaitFor(unsigned message, int timeoutSeconds = 30);
    // Delivers whatever is already queued.
    void Drain();
    std::vector<Message> Of(unsigned message) const;

private:
    platform::WindowHandle m_handle;
    std::vector<Message> m_messages;
};

std::string ReadFileText(const std::string& path);
