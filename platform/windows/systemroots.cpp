#include "platform/systemroots.h"

#include <windows.h>

#include <wincrypt.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace platform {

bool AddSystemRoots(X509_STORE* store)
{
    // The roots that Windows trusts for this user: the machine's, the user's own and those of the group policy.
    const HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots)
        return false;
    int added = 0;
    for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(roots, nullptr); certificate;
         certificate = CertEnumCertificatesInStore(roots, certificate)) {
        const unsigned char* der = certificate->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
        if (!x509)
            continue;
        if (X509_STORE_add_cert(store, x509) == 1)
            ++added;
        X509_free(x509);
    }
    CertCloseStore(roots, 0);
    return added > 0;
}

} // namespace platform
