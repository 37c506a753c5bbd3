#pragma once

#include <string>
#include <vector>

// A test peer (a python3 script of tests/peers/) run as a child process. The constructor starts it and
// waits, up to timeoutSeconds, for the one JSON line it prints once it listens; the destructor stops it.
class PeerProcess
{
public:
    PeerProcess(const std::string& script, const std::vector<std::string>& args = {}, int timeoutSeconds = 30);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Ready() const { return m_ready; }
    // The announced JSON line as it was printed.
    const std::string& Announcement() const { return m_announcement; }
    // An integer member of the announcement ("port" by default); -1 when absent.
    int Number(const std::string& name = "port") const;
    // A string member of the announcement; empty when absent.
    std::string Text(const std::string& name) const;

    // Further lines the peer prints on stdout after its announcement (each call waits for one line).
    bool ReadLine(std::string& line, int timeoutSeconds = 30);

    void Stop();

private:
    int m_pid = -1;
    int m_stdout = -1;        // Linux: the pipe from the peer's stdout
    std::string m_outputPath; // Windows: the file the peer's stdout goes to, and how far it has been read
    size_t m_outputRead = 0;
    bool m_ready = false;
    std::string m_announcement;
    std::string m_pending;
};

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's path without a trailing slash.
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Whether anything, a dangling link included, stands at the path.
bool PathExists(const std::string& path);
// The whole content of a file; empty when it cannot be opened, what was read when reading failed.
std::string FileText(const std::string& path);

// The full path of a peer script in tests/peers/.
std::string PeerScript(const std::string& name);
