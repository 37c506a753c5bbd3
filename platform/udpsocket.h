#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// One IPv4 UDP socket bound to 0.0.0.0 and a local port, with a receive thread that hands every datagram
// to OnReceive. Close (and the destructor) wake the thread and join it.
class CUDPSocket
{
public:
    // Largest text handed to OnReceive; longer datagrams are cut to this many bytes.
    static constexpr size_t kReceiveBufferSize = 256;

    CUDPSocket() = default;
    virtual ~CUDPSocket();
    CUDPSocket(const CUDPSocket&) = delete;
    CUDPSocket& operator=(const CUDPSocket&) = delete;

    // Creates the socket, binds it and starts the receive thread. False, with nothing reported, when any
    // step fails (a port another program holds, a port outside 0..65535, a second Open); a failed Open
    // leaves no socket behind. Port 0 lets the system pick one (LocalPort tells which).
    bool Open(int localPort);

    // Sends length bytes of data as one datagram. Safe from any thread, concurrently with other sends.
    // False before Open, after Close, for an address that is not dotted IPv4, a port outside 1..65535,
    // or when the system refuses the datagram.
    bool SendTo(const std::string& ip, int port, const char* data, size_t length);

    // Ends the receive loop, joins the receive thread and closes the socket. Called from inside OnReceive
    // itself, the thread is let go instead and leaves when OnReceive returns. Idempotent; not to be called
    // from two other threads at once.
    void Close();

    bool IsOpen() const { return m_socket.load() >= 0; }
    // The bound local port, 0 when not open.
    int LocalPort() const;

    // Runs on the receive thread for every completed receive: sender address as dotted text, sender port
    // in host order, and the datagram up to its first zero byte (at most kReceiveBufferSize bytes).
    // A failed receive arrives as an empty text from "0.0.0.0" port 0. Must not block for long.
    virtual void OnReceive(const std::string& ip, int port, const std::string& text);

private:
    void ReceiveLoop(int fd);

    std::atomic<int> m_socket{-1};
    std::atomic<bool> m_closing{false};
    std::thread m_receiver;
};
