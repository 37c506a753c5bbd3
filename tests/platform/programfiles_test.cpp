/*
 * Checks what differs between systems: the names and folder of the program's own files, and the
 * trusted root certificates loaded into an OpenSSL store. Expected names come from the running
 * test's own path, and the roots are judged by comparing a store that has them with one that does
 * not.
 */
#include "base/fileutil.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/folders.h"
#include "platform/programdirs.h"
#include "platform/systemroots.h"
#include "tests/support/peerprocess.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>

namespace {

// A dot ahead of the last slash belongs to a folder: "/opt/app.d/tool" gives an empty string,
// "tool.exe" gives ".exe".
std::string Extension(const std::string& name)
{
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : name.substr(dot);
}

// The programs' names end as this system's programs do: the running test's own name tells how.
TEST(ProgramFiles, ProgramNamesCarryThisSystemsSuffix)
{
    const std::string self = platform::ExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(Extension(Utf8FromWide(g_strUpgradeExe)), Extension(self));
    EXPECT_EQ(Extension(Utf8FromWide(g_strBrowserExe)), Extension(self));
    const std::wstring folder = GetProgramDir();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // path begins with the folder.
    EXPECT_EQ(WideFromUtf8(self).rfind(folder, 0), 0u) << self;
}

// A root that the machine trusts verifies against the store the system's roots were added to, and nothing
// does against an empty store.
TEST(ProgramFiles, TheSystemsRootsAreTrusted)
{
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(VL_TRUSTED_ROOT, "rb"), &std::fclose);
    ASSERT_TRUE(file) << VL_TRUSTED_ROOT;
    std::unique_ptr<X509, decltype(&X509_free)> root(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
    ASSERT_TRUE(root);
    for (const bool withRoots : {false, true}) {
        SCOPED_TRACE(withRoots);
        std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
        if (withRoots) {
            EXPECT_TRUE(platform::AddSystemRoots(store.get()));
        }
        // Declared after the store so that it is freed first: the context uses the store without
        // owning it.
        std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> check(X509_STORE_CTX_new(),
                                                                              &X509_STORE_CTX_free);
        ASSERT_EQ(X509_STORE_CTX_init(check.get(), store.get(), root.get(), nullptr), 1);
        // Only 1 means verified; 0 and negative results both count as failure.
        EXPECT_EQ(X509_verify_cert(check.get()) == 1, withRoots);
    }
}

} // namespace
