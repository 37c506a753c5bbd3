/*
 * Checks how NetworkClient splits an answer into header block and body when the server ends its
 * lines with CRLF, LF or a mixture. Each row's raw bytes go through PythonLiteral to a peer of its
 * own, and one request is performed against it. The expected header stops before its last line end
 * and the blank line.
 */
#include "net/networkclient.h"
#include "tests/net/nettest.h"

#include <gtest/gtest.h>

namespace {

// Python literal of the answer's bytes, as raw_http_peer.py takes it.
std::string PythonLiteral(const std::string& bytes)
{
    // Only CR and LF are escaped, so an answer with a single quote or a backslash would not
    // survive; the rows use neither.
    std::string literal = "'";
    for (const char c : bytes) {
        if (c == '\r')
            literal += "\\r";
        else if (c == '\n')
            literal += "\\n";
        else
            literal += c;
    }
    return literal + "'";
}

} // namespace

// The header block handed back is the final answer's whole block, whatever line ends the server wrote.
TEST(NetworkClientHeaderBlock, FinalBlockWholeWithEitherLineEnd)
{
    // The row with just a status line announces no length, so its body runs until the peer closes
    // the connection.
    const struct
    {
        const char* name;
        std::string answer;
        std::string header;
        std::string body;
    } rows[] = {
        {"CRLF lines", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "HTTP/1.1 200 OK\r\nContent-Length: 2", "ok"},
        {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "HTTP/1.1 200 OK\nContent-Length: 2", "ok"},
        {"bare LF, status line only", "HTTP/1.1 200 OK\n\nuntil close", "HTTP/1.1 200 OK", "until close"},
        {"LF interim answer first", "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: 0\n\n",
         "HTTP/1.1 200 OK\nContent-Length: 0", ""},
        {"mixed line ends", "HTTP/1.1 404 Not Found\r\nContent-Length: 1\n\r\nx",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 1", "x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PeerProcess peer(PeerScript("raw_http_peer.py"), {PythonLiteral(row.answer)});
        ASSERT_TRUE(peer.Ready());
        NetworkClient client;
        client.SetUrl("http://127.0.0.1:" + std::to_string(peer.Number()) + "/");
        std::string body, header;
        ASSERT_EQ(0, client.Perform(body, header));
        EXPECT_EQ(row.header, header);
        EXPECT_EQ(row.body, body);
    }
}
