/*
 * Builds one certificate store per process and puts it into the TLS context of each handle passed
 * to UseSharedTls. The store is built by whichever function needs it first, normally PrepareTls,
 * and the unreadable flag is set during that build. The ca_file setting is thus read once, and a
 * later change needs a restart.
 */
#include "net/sharedtls.h"

#include "base/oplog.h"
#include "base/textconv.h"
#include "platform/systemroots.h"
#include "storage/appconfig.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<bool> g_bCaFileUnreadable{false};

// The system's roots (platform/systemroots.h), plus the ca_file bundle. X509_STORE is safe to share between
// the TLS contexts of several threads.
X509_STORE* SharedTrustStore()
{
    // Initialising a function static is thread-safe: one thread builds the store while others wait
    // here.
    static X509_STORE* const store = [] {
        X509_STORE* s = X509_STORE_new();
        if (!s)
            return s;
        platform::AddSystemRoots(s);
        const std::string caFile = Utf8FromWide(AppSetting(L"ca_file"));
        if (!caFile.empty() && X509_STORE_load_file(s, caFile.c_str()) != 1) {
            g_bCaFileUnreadable = true;
            std::fprintf(stderr, "vlBrowser: the ca_file bundle %s could not be loaded\n", caFile.c_str());
            OpLog(L"the ca_file bundle %s could not be loaded: ca_file not readable, its certificates are not "
                  L"trusted",
                  WideFromUtf8(caFile));
        }
        return s;
    }();
    return store;
}

CURLcode UseSharedTrustStore(CURL*, void* sslCtx, void*)
{
    X509_STORE* store = SharedTrustStore();
    // Failing the transfer here keeps it from going on with a trust other than the shared store's.
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    // set1 takes a reference of its own, so freeing a handle's context leaves the shared store
    // alive.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
    return CURLE_OK;
}

} // namespace

bool CaFileUnreadable()
{
    // Forces the build, since before it the flag says nothing.
    SharedTrustStore();
    return g_bCaFileUnreadable;
}

void PrepareTls()
{
    SharedTrustStore();
    // The first TLS context of a process loads the library's configuration and fetches its algorithms.
    static std::once_flag loaded;
    std::call_once(loaded, [] { SSL_CTX_free(SSL_CTX_new(TLS_client_method())); });
}

void UseSharedTls(void* handle)
{
    CURL* curl = static_cast<CURL*>(handle);
    // Clears libcurl's built-in default bundle and directory, leaving the store installed by the
    // callback as the source of trust.
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, UseSharedTrustStore);
}
