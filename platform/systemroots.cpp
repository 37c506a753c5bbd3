#include "platform/systemroots.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>

namespace platform {

bool AddSystemRoots(X509_STORE* store)
{
    // The folder and bundle the TLS library itself would use, environment overrides included. Debian keeps a
    // hashed link per root in the folder; parsing the whole bundle instead costs ten times a handshake.
    const char* folder = std::getenv(X509_get_default_cert_dir_env());
    X509_LOOKUP* byHash = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    const bool added =
        byHash && X509_LOOKUP_add_dir(byHash, folder ? folder : X509_get_default_cert_dir(), X509_FILETYPE_PEM) == 1;
    if (const char* bundle = std::getenv(X509_get_default_cert_file_env()))
        X509_STORE_load_file(store, bundle);
    return added;
}

} // namespace platform
