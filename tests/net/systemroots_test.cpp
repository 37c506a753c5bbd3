// The system's roots come from the certificate folder, looked up by subject hash as the TLS library's own
// folder lookup does, not from a bundle file. This program trusts no ca_file: its folder (SSL_CERT_DIR, set
// before the trust store is built) is the only source of roots.

#include "base/processstate.h"
#include "base/textconv.h"
#include "net/networkclient.h"
#include "tests/support/peerprocess.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TempDir* g_root = nullptr;

std::string CertFolder()
{
    return g_root->File("certs");
}

// The subject hash under which the folder lookup looks for a certificate ("<hash>.0").
std::string SubjectHash(const std::string& pem)
{
    FILE* openssl = popen(("openssl x509 -hash -noout -in '" + pem + "'").c_str(), "r");
    char hash[64] = {};
    const bool read = openssl && std::fgets(hash, sizeof hash, openssl);
    if (openssl)
        pclose(openssl);
    std::string text = read ? hash : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

TEST(SystemRoots, AServersCaIsTrustedOnceTheFolderHoldsItUnderItsSubjectHash)
{
    PeerProcess peer(PeerScript("http_behaviour_peer.py"), {"--tls", "--quiet", "--ca-dir", g_root->File("ca")});
    ASSERT_TRUE(peer.Ready());
    NetworkClient client;
    client.SetUrl("https://127.0.0.1:" + std::to_string(peer.Number()) + "/final");
    std::string body, header;
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, client.Perform(body, header)) << "the folder does not hold the CA yet";

    const std::string hash = SubjectHash(peer.Text("ca"));
    ASSERT_EQ(hash.size(), 8u) << hash;
    std::filesystem::create_symlink(peer.Text("ca"), CertFolder() + "/" + hash + ".0");
    EXPECT_EQ(CURLE_OK, client.Perform(body, header));
    EXPECT_EQ("final", body);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    TempDir root;
    g_root = &root;
    for (const char* sub : {"data", "certs", "ca"})
        std::filesystem::create_directory(root.File(sub));
    setenv("SSL_CERT_DIR", CertFolder().c_str(), 1);
    unsetenv("SSL_CERT_FILE");
    // No app.ini: no ca_file.
    g_strDataDir = WideFromUtf8(root.File("data") + "/");
    curl_global_init(CURL_GLOBAL_ALL);
    InitOpenSslLocks();
    const int result = RUN_ALL_TESTS();
    ReleaseOpenSslLocks();
    curl_global_cleanup();
    return result;
}
