#include "platform/udpsocket.h"
#include "tests/callcenter/linktesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Received
{
    std::string ip;
    int port;
    std::string text;
};

// Records what the receive thread hands on.
class RecordingSocket : public CUDPSocket
{
public:
    ~RecordingSocket() override { Close(); }

    void OnReceive(const std::string& ip, int port, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back({ip, port, text});
        m_changed.notify_all();
    }

    bool WaitFor(size_t count, Received* last = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool arrived =
            m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_received.size() >= count; });
        if (arrived && last)
            *last = m_received[count - 1];
        return arrived;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
};

TEST(UdpSocket, ReceivedBytesBecomeTextCutAtTheBufferOrTheFirstZero)
{
    RecordingSocket socket;
    ASSERT_TRUE(socket.Open(0));
    const std::string long300(300, 'x');
    const struct
    {
        const char* name;
        std::string bytes;
        std::string text;
    } rows[] = {
        {"300 bytes arrive as the first 256", long300, std::string(256, 'x')},
        {"exactly 256 bytes stay whole", std::string(256, 'y'), std::string(256, 'y')},
        {"a zero byte ends the text", std::string("<MsgType>6003\0tail", 18), "<MsgType>6003"},
        {"a zero-length datagram is an empty text", std::string(), std::string()},
        {"plain text", "<MsgType>9001</MsgType>", "<MsgType>9001</MsgType>"},
    };
    size_t count = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(SendDatagram(socket.LocalPort(), row.bytes));
        Received last;
        ASSERT_TRUE(socket.WaitFor(++count, &last));
        EXPECT_EQ(last.text, row.text);
        EXPECT_EQ(last.ip, "127.0.0.1");
        EXPECT_GT(last.port, 0);
    }
}

TEST(UdpSocket, SendBeforeOpenAndToBadEndpointsFails)
{
    CUDPSocket closed;
    EXPECT_FALSE(closed.SendTo("127.0.0.1", 9, "x", 1));
    EXPECT_EQ(closed.LocalPort(), 0);

    RecordingSocket receiver;
    ASSERT_TRUE(receiver.Open(0));
    CUDPSocket sender;
    ASSERT_TRUE(sender.Open(0));
    const struct
    {
        const char* name;
        std::string ip;
        int port;
    } rows[] = {
        {"host name instead of dotted address", "localhost", receiver.LocalPort()},
        {"empty address", "", receiver.LocalPort()},
        {"three parts", "127.0.1", receiver.LocalPort()},
        {"port 0 (a non-numeric port reads as 0)", "127.0.0.1", 0},
        {"negative port", "127.0.0.1", -5},
        {"port above 65535", "127.0.0.1", 65536 + receiver.LocalPort()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(sender.SendTo(row.ip, row.port, "bad", 3));
    }
    // Nothing of the above reached the receiver: the first datagram it sees is the good one.
    ASSERT_TRUE(sender.SendTo("127.0.0.1", receiver.LocalPort(), "good", 4));
    Received first;
    ASSERT_TRUE(receiver.WaitFor(1, &first));
    EXPECT_EQ(first.text, "good");
}

TEST(UdpSocket, SecondOpenOnAHeldPortFailsAndTheFirstKeepsWorking)
{
    RecordingSocket first;
    ASSERT_TRUE(first.Open(0));
    RecordingSocket second;
    EXPECT_FALSE(second.Open(first.LocalPort()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(first.Open(0)) << "an open socket does not open twice";
    EXPECT_FALSE(second.Open(70000));

    ASSERT_TRUE(SendDatagram(first.LocalPort(), "still here"));
    Received last;
    ASSERT_TRUE(first.WaitFor(1, &last));
    EXPECT_EQ(last.text, "still here");
}

TEST(UdpSocket, CloseEndsTheReceiveLoopAndFreesThePort)
{
    RecordingSocket socket;
    ASSERT_TRUE(socket.Open(0));
    const int port = socket.LocalPort();
    ASSERT_TRUE(SendDatagram(port, "before"));
    ASSERT_TRUE(socket.WaitFor(1));

    socket.Close(); // returns only once the receive thread has left its loop
    EXPECT_FALSE(socket.IsOpen());
    EXPECT_FALSE(socket.SendTo("127.0.0.1", port, "x", 1));
    socket.Close();

    RecordingSocket again;
    ASSERT_TRUE(again.Open(port)) << "the closed socket released its port";
    ASSERT_TRUE(SendDatagram(port, "after"));
    Received last;
    ASSERT_TRUE(again.WaitFor(1, &last));
    EXPECT_EQ(last.text, "after");
    EXPECT_EQ(socket.Count(), 1u) << "the closed socket's hook saw nothing more";
}

// The threads of this process as the system lists them; 0 where it lists none (wine shows only its own).
size_t ThreadCount()
{
    std::error_code error;
    const std::filesystem::directory_iterator tasks("/proc/self/task", error);
    return error ? 0 : static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// Marks the end of the thread it was planted on: a thread's thread-local objects go as it ends, after its
// function has returned. The pause widens that last stretch, which a Close that does not join returns within.
struct SThreadEndMark
{
    std::atomic<bool>* ended = nullptr;
    ~SThreadEndMark()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ended)
            *ended = true;
    }
};

class MarkingSocket : public RecordingSocket
{
public:
    void OnReceive(const std::string& ip, int port, const std::string& text) override
    {
        thread_local SThreadEndMark mark;
        mark.ended = &ended;
        RecordingSocket::OnReceive(ip, port, text);
    }
    std::atomic<bool> ended{false};
};

// A receive thread that outlived Close could still run its hook while the program ends.
TEST(UdpSocket, CloseJoinsTheReceiveThread)
{
    // The program's socket, opened by the test's main, has its receive thread beside the main thread.
    if (ThreadCount() < 2)
        GTEST_SKIP() << "the system does not list this process's threads";
    for (int round = 0; round < 5; ++round) {
        MarkingSocket socket;
        ASSERT_TRUE(socket.Open(0));
        ASSERT_TRUE(SendDatagram(socket.LocalPort(), "mark"));
        ASSERT_TRUE(socket.WaitFor(1));
        socket.Close();
        ASSERT_TRUE(socket.ended) << "round " << round << ": the receive thread is still there";
    }
}

} // namespace
