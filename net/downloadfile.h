#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The file a download is written to, written on a thread of its own: the transfer decrypts and hands over
// the next megabyte while the last one goes to disk, so a large package arrives at the speed of the line
// rather than of the line and the disk one after the other. Fed by one thread.
class CDownloadFile
{
public:
    CDownloadFile() = default;
    ~CDownloadFile();
    CDownloadFile(const CDownloadFile&) = delete;
    CDownloadFile& operator=(const CDownloadFile&) = delete;

    // Creates or truncates the file (a UTF-8 path) for binary writing. False when it cannot be opened or its
    // writer thread cannot start.
    bool Open(const std::string& path);
    // Queues length bytes; false once a write to the file has failed, and nothing more is queued then.
    // Waits while several megabytes are still to be written, so memory stays bounded.
    bool Write(const char* data, size_t length);
    // Writes what is queued and closes the file; true when every byte reached it and it closed cleanly.
    bool Close();

private:
    void WriteQueued();

    FILE* m_file = nullptr;
    std::vector<char> m_filling;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_queued;
    std::vector<std::vector<char>> m_spare;
    bool m_closing = false;
    bool m_failed = false;
    std::thread m_writer;
};
