#pragma once

struct x509_store_st;

namespace platform {

// Gives an OpenSSL trust store the roots that the operating system trusts for TLS: on Linux the certificate
// folder, looked up by subject hash when a chain needs a root (SSL_CERT_DIR overrides it, SSL_CERT_FILE adds a
// bundle); on Windows the certificates of the system's root store. False when none could be added.
bool AddSystemRoots(x509_store_st* store);

} // namespace platform
