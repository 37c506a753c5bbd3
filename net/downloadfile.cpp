#include "net/downloadfile.h"

#include "platform/filesystem.h"
#include "platform/threads.h"

namespace {

const size_t kBlockBytes = 1 << 20;
const size_t kMaxQueuedBlocks = 4;

} // namespace

CDownloadFile::~CDownloadFile()
{
    Close();
}

bool CDownloadFile::Open(const std::string& path)
{
    if (m_file)
        return false;
    m_file = platform::OpenPrivateFileForWriting(path);
    if (!m_file)
        return false;
    // Whole blocks are written at once: a stdio buffer would only copy them a second time.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_filling.reserve(kBlockBytes);
    // Without its writer no byte could reach the file.
    if (!platform::StartThread(m_writer, [this] { WriteQueued(); })) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool CDownloadFile::Write(const char* data, size_t length)
{
    if (!m_file)
        return false;
    m_filling.insert(m_filling.end(), data, data + length);
    if (m_filling.size() < kBlockBytes)
        return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this]() { return m_failed || m_queued.size() < kMaxQueuedBlocks; });
    if (m_failed)
        return false;
    m_queued.push_back(std::move(m_filling));
    if (m_spare.empty()) {
        m_filling = std::vector<char>();
        m_filling.reserve(kBlockBytes);
    } else {
        m_filling = std::move(m_spare.back());
        m_spare.pop_back();
        m_filling.clear();
    }
    m_changed.notify_all();
    return true;
}

bool CDownloadFile::Close()
{
    if (!m_file)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_filling.empty())
            m_queued.push_back(std::move(m_filling));
        m_closing = true;
    }
    m_changed.notify_all();
    m_writer.join();
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return closed && !m_failed;
}

// Runs on the writer thread until Close: writes every queued block in order, stops writing at the first
// failure and lets the feeding side know.
void CDownloadFile::WriteQueued()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this]() { return m_closing || !m_queued.empty(); });
        if (m_queued.empty())
            return;
        std::vector<char> block = std::move(m_queued.front());
        m_queued.pop_front();
        const bool failed = m_failed;
        lock.unlock();
        const bool written = failed || std::fwrite(block.data(), 1, block.size(), m_file) == block.size();
        lock.lock();
        m_failed = m_failed || !written;
        m_spare.push_back(std::move(block));
        m_changed.notify_all();
    }
}
