#include "net/sharedtls.h"

#include "base/textconv.h"
#include "storage/appconfig.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// The system's roots, looked up by subject hash in the certificate folder when a chain needs one (Debian
// keeps a hashed link per root there), plus the ca_file bundle. Parsing the whole system bundle instead
// costs ten times a handshake. X509_STORE is safe to share between the TLS contexts of several threads.
X509_STORE* SharedTrustStore()
{
    static X509_STORE* const store = [] {
        X509_STORE* s = X509_STORE_new();
        if (!s)
            return s;
        // The folder and bundle the TLS library itself would use, environment overrides included.
        const char* folder = std::getenv(X509_get_default_cert_dir_env());
        X509_LOOKUP* byHash = X509_STORE_add_lookup(s, X509_LOOKUP_hash_dir());
        if (byHash)
            X509_LOOKUP_add_dir(byHash, folder ? folder : X509_get_default_cert_dir(), X509_FILETYPE_PEM);
        if (const char* bundle = std::getenv(X509_get_default_cert_file_env()))
            X509_STORE_load_file(s, bundle);
        const std::string caFile = Utf8FromWide(AppSetting(L"ca_file"));
        if (!caFile.empty() && X509_STORE_load_file(s, caFile.c_str()) != 1)
            std::fprintf(stderr, "vlBrowser: the ca_file bundle %s could not be loaded\n", caFile.c_str());
        return s;
    }();
    return store;
}

CURLcode UseSharedTrustStore(CURL*, void* sslCtx, void*)
{
    X509_STORE* store = SharedTrustStore();
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslCtx), store);
    return CURLE_OK;
}

} // namespace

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
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, UseSharedTrustStore);
}
