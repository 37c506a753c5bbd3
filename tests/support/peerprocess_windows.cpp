#include "tests/support/peerprocess.h"

#include "platform/process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// The peers are python3 scripts of the machine beneath wine. A Windows program cannot hold a pipe to such a
// program, so the peer's output goes to a file that is read as it grows, and tests/peers/wine_peer.sh runs it,
// turns the Windows paths of its arguments into the machine's own and leaves its process id to end it by.
namespace {

using Clock = std::chrono::steady_clock;

// Wine shows the machine's root folder as drive Z:.
const char kMachineRoot[] = "Z:";

bool FindMember(const std::string& json, const std::string& name, std::string& raw)
{
    const std::string key = "\"" + name + "\"";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return false;
    at = json.find(':', at + key.size());
    if (at == std::string::npos)
        return false;
    ++at;
    while (at < json.size() && json[at] == ' ')
        ++at;
    if (at < json.size() && json[at] == '"') {
        const size_t end = json.find('"', at + 1);
        raw = json.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        return true;
    }
    const size_t end = json.find_first_of(",}", at);
    raw = json.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return true;
}

// A path under drive Z: as the machine beneath wine names it, for the shell that reads it before the wrapper runs.
std::string MachinePath(const std::string& path)
{
    return path.rfind(kMachineRoot, 0) == 0 ? path.substr(sizeof kMachineRoot - 1) : path;
}

std::string RandomName(const std::string& prefix)
{
    std::random_device random;
    std::ostringstream name;
    name << prefix << std::hex << random() << random();
    return name.str();
}

std::string TempFolder()
{
    return std::filesystem::temp_directory_path().u8string();
}

} // namespace

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& args, int timeoutSeconds)
{
    m_outputPath = TempFolder() + "/" + RandomName("vlpeer.");
    std::vector<std::string> argv = {std::string(kMachineRoot) + "/bin/sh",
                                     MachinePath(PeerScript("wine_peer.sh")),
                                     m_outputPath + ".pid",
                                     PYTHON3_EXECUTABLE,
                                     "-u",
                                     script};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!platform::StartProgramWithOutput(argv, m_outputPath))
        return;
    m_pid = 0;
    std::string line;
    if (ReadLine(line, timeoutSeconds) && !line.empty() && line[0] == '{') {
        m_announcement = line;
        m_ready = true;
    }
}

PeerProcess::~PeerProcess()
{
    Stop();
}

void PeerProcess::Stop()
{
    if (m_pid < 0)
        return;
    m_pid = -1;
    std::string pid;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((pid = FileText(m_outputPath + ".pid")).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!pid.empty()) {
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r'))
            pid.pop_back();
        platform::StartProgramWithOutput({std::string(kMachineRoot) + "/bin/sh", "-c", "kill -TERM " + pid},
                                         m_outputPath + ".kill");
        // The wrapper's last line says that the peer has gone.
        std::string line;
        while (ReadLine(line, 10) && line.find("\"exited\"") == std::string::npos) {
        }
    }
    for (const char* suffix : {"", ".pid", ".kill"}) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::u8path(m_outputPath + suffix), ignored);
    }
}

bool PeerProcess::ReadLine(std::string& line, int timeoutSeconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (m_outputPath.empty())
            return false;
        std::ifstream output(std::filesystem::u8path(m_outputPath), std::ios::binary);
        output.seekg(static_cast<std::streamoff>(m_outputRead));
        std::ostringstream more;
        if (output)
            more << output.rdbuf();
        const std::string added = more.str();
        m_outputRead += added.size();
        m_pending += added;
        if (!added.empty())
            continue;
        // A zero timeout still looks once, so callers can poll without waiting.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int PeerProcess::Number(const std::string& name) const
{
    std::string raw;
    return FindMember(m_announcement, name, raw) ? std::atoi(raw.c_str()) : -1;
}

std::string PeerProcess::Text(const std::string& name) const
{
    std::string raw;
    if (!FindMember(m_announcement, name, raw))
        return std::string();
    // A path that the peer announces is one of the machine beneath wine.
    return raw.size() > 1 && raw[0] == '/' ? kMachineRoot + raw : raw;
}

TempDir::TempDir()
{
    const std::string path = TempFolder() + "/" + RandomName("vltest.");
    std::error_code error;
    if (std::filesystem::create_directory(std::filesystem::u8path(path), error))
        m_path = path;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(std::filesystem::u8path(m_path), ignored);
}

std::string PeerScript(const std::string& name)
{
    return std::string(VL_PEERS_DIR) + "/" + name;
}

bool PathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(std::filesystem::u8path(path), error).type() !=
           std::filesystem::file_type::not_found;
}

std::string FileText(const std::string& path)
{
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
