/*
 * Sets up the directories, settings and helpers that the net tests share. PrepareNetTestGround has
 * to run first: it fills the global paths from which SetAppSetting and ProgramLogPath build
 * theirs. StartPeer hands its peers the same CA directory that the ca_file setting points into,
 * and ReadRequest turns their JSON output lines into PeerRequest values. MessageRecorder collects
 * window messages while the calling test pumps the event loop.
 */
#include "tests/net/nettest.h"

#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Created on first use, so all callers get the same path for the life of the process.
TempDir& Root()
{
    static TempDir root;
    return root;
}

} // namespace

void PrepareNetTestGround()
{
    const std::string root = Root().Path();
    // The key that protects stored passwords lives under XDG_DATA_HOME: keep it inside the test's ground.
    platform::SetEnvironmentValue("XDG_DATA_HOME", root + "/xdg");
    for (const char* sub : {"/data", "/download", "/program", "/ca", "/xdg"})
        platform::MakeFolder(root + sub, 0700);
    // The trailing slashes matter: file names are appended directly, as in g_strDataDir +
    // L"app.ini".
    g_strDataDir = WideFromUtf8(root + "/data/");
    g_strDownloadDir = WideFromUtf8(root + "/download/");
    g_strProgramDir = WideFromUtf8(root + "/program/");
    g_strDbPath = root + "/data/main.db";
    SetAppSetting(L"debug", L"0");
    SetAppSetting(L"ca_file", WideFromUtf8(CaDirectory() + "/ca.pem"));
    // Nothing is expected to listen on port 1, so a test that sets no host of its own gets a
    // failed connection on this machine.
    SetAppSetting(L"cloud_host", L"127.0.0.1:1");
    SetAppSetting(L"cloud_test_host", L"127.0.0.1:1");
    SetAppSetting(L"test_marker", WideFromUtf8(root + "/qlt.txt"));
}

void SetAppSetting(const std::wstring& key, const std::wstring& value)
{
    platform::WriteProfileString(g_strDataDir + L"app.ini", L"CFG", key, value);
}

std::string CaDirectory()
{
    return Root().Path() + "/ca";
}

std::string ProgramLogPath()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "_log_%Y-%m-%d.txt", &local);
    return Utf8FromWide(g_strProgramDir) + name;
}

std::unique_ptr<PeerProcess> StartPeer(const std::string& script, std::vector<std::string> args)
{
    // The CA options go in front of the caller's own. A peer that is not ready is still returned,
    // since EXPECT_TRUE does not leave the function.
    args.insert(args.begin(), {"--ca-dir", CaDirectory()});
    auto peer = std::make_unique<PeerProcess>(PeerScript(script), args);
    EXPECT_TRUE(peer->Ready()) << script << " did not start";
    return peer;
}

std::string PeerRequest::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        const auto lower = [](unsigned char c) { return std::tolower(c); };
        // The lengths are compared first because this form of std::equal reads as many characters
        // from name as key has. Case is ignored, and the first of several equal headers wins.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
            return value;
    }
    return std::string();
}

bool ReadRequest(PeerProcess& peer, PeerRequest& request, int timeoutSeconds)
{
    std::string line;
    // Lines that are not JSON objects or report another event are dropped. The timeout is passed
    // anew for each line, so it does not bound the whole call.
    while (peer.ReadLine(line, timeoutSeconds)) {
        Json::Value object;
        std::istringstream stream(line);
        if (!Json::parseFromStream(Json::CharReaderBuilder(), stream, &object, nullptr) || !object.isObject() ||
            object["event"].asString() != "request")
            continue;
        request.method = object["method"].asString();
        request.path = object["path"].asString();
        request.body = object["body"].asString();
        request.headers.clear();
        for (const Json::Value& pair : object["headers"])
            request.headers.emplace_back(pair[Json::ArrayIndex{0}].asString(), pair[Json::ArrayIndex{1}].asString());
        return true;
    }
    return false;
}

MessageRecorder::MessageRecorder() : m_handle(platform::RegisterWindow(this)) {}

MessageRecorder::~MessageRecorder()
{
    platform::UnregisterWindow(m_handle);
}

std::intptr_t MessageRecorder::OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    m_messages.push_back({message, wParam, lParam});
    return 0;
}

bool MessageRecorder::WaitFor(unsigned message, int timeoutSeconds)
{
    // A message recorded before the call counts too, because Of looks through the whole history
    // and removes nothing. The deadline is tested after that search, so a message from the last
    // pump is still found.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (Of(message).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::PumpMessages(20);
    }
    return true;
}

void MessageRecorder::Drain()
{
    platform::PumpMessages(0);
}

std::vector<MessageRecorder::Message> MessageRecorder::Of(unsigned message) const
{
    std::vector<Message> found;
    for (const Message& m : m_messages) {
        if (m.message == message)
            found.push_back(m);
    }
    return found;
}

std::string ReadFileText(const std::string& path)
{
    // A file that cannot be opened gives an empty text, the same as an empty file.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
