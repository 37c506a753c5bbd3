#include "tests/support/peerprocess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Finds "name": <value> in a flat JSON object; good enough for the peers' one-line announcements.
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

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

} // namespace

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& args, int timeoutSeconds)
{
    int out[2];
    if (pipe(out) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        // A test that dies (an assertion's abort, a sanitizer's report) takes its peers with it, instead
        // of leaving them holding the output that ctest waits to see closed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<std::string> all = {PYTHON3_EXECUTABLE, "-u", script};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    m_stdout = out[0];
    if (m_pid < 0)
        return;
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
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Polled finely: a peer ends within milliseconds of the signal, and every test stops several.
        for (int i = 0; i < 5000 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(1000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
}

bool PeerProcess::ReadLine(std::string& line, int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const size_t newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            line = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return true;
        }
        if (m_stdout < 0)
            return false;
        // A zero timeout still looks once, so callers can poll without waiting.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{m_stdout, POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(std::max<long>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<size_t>(n));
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
    return FindMember(m_announcement, name, raw) ? raw : std::string();
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/vltest.XXXXXX";
    if (mkdtemp(pattern))
        m_path = pattern;
}

TempDir::~TempDir()
{
    if (!m_path.empty())
        nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string PeerScript(const std::string& name)
{
    return std::string(VL_PEERS_DIR) + "/" + name;
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string FileText(const std::string& path)
{
    // Streaming the buffer turns a read error (a /proc entry of a process that ended meanwhile) into the
    // text read so far, where reading through iterators would throw.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
