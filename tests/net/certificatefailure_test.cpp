// Transfers that fail on the server's certificate or on the trust settings are named in words in the
// operations log, for requests and for the package download, against real HTTPS peers.

#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "net/certificatefailure.h"
#include "net/networkclient.h"
#include "tests/net/nettest.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(CertificateFailureWords, NameTheCauseAndKeepLibcurlsCodeInBrackets)
{
    // With code 60 the verify result chooses the words. X509_V_OK there means the chain passed,
    // which leaves the host name as the cause. The unreadable ca_file is mentioned only beside an
    // untrusted issuer: the "nobody listening" row sets the flag too and still expects no words.
    const struct
    {
        const char* row;
        int code;
        long verify;
        bool caFileUnreadable;
        // Empty when the failure has nothing to do with certificates, or when there was none.
        const char* words;
    } rows[] = {
        {"unknown issuer", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, false,
         "certificate not trusted [curl 60]"},
        {"self-signed", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, false,
         "certificate not trusted [curl 60]"},
        {"unknown issuer while ca_file could not be read", CURLE_PEER_FAILED_VERIFICATION,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, true,
         "certificate not trusted (ca_file not readable) [curl 60]"},
        {"chain good, name not", CURLE_PEER_FAILED_VERIFICATION, X509_V_OK, false, "host name mismatch [curl 60]"},
        {"name refused by libcurl", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_UNSPECIFIED, false,
         "host name mismatch [curl 60]"},
        {"name checked by the TLS library", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_HOSTNAME_MISMATCH, false,
         "host name mismatch [curl 60]"},
        {"expired", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_HAS_EXPIRED, false,
         "certificate expired [curl 60]"},
        {"not yet valid", CURLE_PEER_FAILED_VERIFICATION, X509_V_ERR_CERT_NOT_YET_VALID, false,
         "certificate not yet valid [curl 60]"},
        {"bundle refused by libcurl", CURLE_SSL_CACERT_BADFILE, X509_V_OK, false, "ca_file not readable [curl 77]"},
        {"nobody listening", CURLE_COULDNT_CONNECT, X509_V_OK, true, ""},
        {"success", CURLE_OK, X509_V_OK, false, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CertificateFailureWords(row.code, row.verify, row.caFileUnreadable), row.words) << row.row;
}

// Keeps the operations log's lines while it lives.
class CLogLines
{
public:
    CLogLines()
    {
        // The writer holds this object's address, so it must be taken out before the object dies,
        // and a copy would not receive any lines.
        SetOpLogWriter([this](const std::string&, const std::string& line) {
            // The lock lets a line arrive from another thread while All() is reading.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~CLogLines() { SetOpLogWriter(nullptr); }
    CLogLines(const CLogLines&) = delete;
    CLogLines& operator=(const CLogLines&) = delete;

    std::string All()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        // Lines are joined as they come; the searches below count on a line bringing its own line
        // break.
        for (const std::string& line : m_lines)
            text += line;
        return text;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

struct SPeerRow
{
    const char* row;
    std::vector<std::string> args;
    const char* words; // null: no certificate line
};

// The first row is the control: the same peer with a good certificate must leave no certificate
// line, which shows that the other rows fail for their certificate alone.
const SPeerRow kPeerRows[] = {
    {"certificate from the ca_file CA", {"--tls"}, nullptr},
    {"certificate from an unknown CA", {"--tls", "--untrusted-ca"}, "certificate not trusted [curl 60]"},
    {"certificate for another host", {"--tls", "--cert-name", "wrong.invalid"}, "host name mismatch [curl 60]"},
    {"certificate that expired", {"--tls", "--expired"}, "certificate expired [curl 60]"},
};

TEST(CertificateFailureLog, RequestsAndDownloadsNameTheCause)
{
    for (const SPeerRow& row : kPeerRows) {
        SCOPED_TRACE(row.row);
        auto peer = StartPeer("cloud_peer.py", row.args);
        const std::string address = "https://127.0.0.1:" + std::to_string(peer->Number());
        // A new collector for each row keeps one peer's lines from satisfying the next row's
        // checks.
        CLogLines log;
        NetworkClient client;
        // The query is there to be looked for later: the logged address must stop at the path.
        client.SetUrl(address + "/mupdate/update/update?secret=1");
        std::string body, header;
        client.Perform(body, header);
        FileDownloader download;
        download.Download(g_strDownloadDir + L"package.zip", nullptr, 0, address + "/packages/p.zip", "");
        const std::string text = log.All();
        // The request and the download are checked separately, so a cause logged for only one of
        // them fails the row.
        for (const char* path : {"/mupdate/update/update", "/packages/p.zip"}) {
            const std::string line = "the certificate of " + address + path + " was refused: ";
            // The line break after the words pins them to the end of the line, so an unexpected
            // addition such as "(ca_file not readable)" would not match.
            if (row.words)
                EXPECT_NE(text.find(line + row.words + "\n"), std::string::npos) << text;
            else
                EXPECT_EQ(text.find("certificate of"), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("secret=1"), std::string::npos) << "the query stays out of the log: " << text;
    }
}

// The trust store is built once a process: a ca_file that cannot be read is met in a process of its own.
TEST(CertificateFailureLog, ACaFileThatCannotBeReadIsSaidAtOnceAndWithEachRefusal)
{
    // This peer's certificate is accepted under the usual ca_file, so the refusal below comes from
    // the missing bundle.
    auto peer = StartPeer("cloud_peer.py", {"--tls"});
    const std::string url = "https://127.0.0.1:" + std::to_string(peer->Number()) + "/mupdate/update/update";
    const std::string missing = CaDirectory() + "/missing.pem";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set before the first transfer in the child, because a trust store already built would
        // not take up the new path.
        SetAppSetting(L"ca_file", WideFromUtf8(missing));
        std::string lines;
        // The writer refers to a local string and is never taken out: the child ends through _exit
        // while that string still exists.
        SetOpLogWriter([&lines](const std::string&, const std::string& line) { lines += line; });
        NetworkClient client;
        client.SetUrl(url);
        std::string body, header;
        const int result = client.Perform(body, header);
        const bool said = lines.find("the ca_file bundle " + missing + " could not be loaded: ca_file not readable") !=
                          std::string::npos;
        const bool refused =
            lines.find("was refused: certificate not trusted (ca_file not readable) [curl 60]") != std::string::npos;
        // A failed expectation in the child would not reach the parent's test result, so the
        // outcome travels as the exit code, naming the first check that failed. _exit also skips
        // the exit handlers inherited from the parent.
        _exit(result == CURLE_PEER_FAILED_VERIFICATION ? (said ? (refused ? 0 : 12) : 11) : 10);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself; one killed by a signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not refused, 11: no line at the start, 12: no line with the refusal";
}

} // namespace
