#include "net/certificatefailure.h"

#include "base/oplog.h"
#include "base/textconv.h"
#include "net/sharedtls.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace {

// An address without its query or fragment, which may carry what a log must not.
std::string WithoutQuery(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

std::string Cause(int curlCode, long verifyResult, bool caFileUnreadable)
{
    if (curlCode == CURLE_SSL_CACERT_BADFILE)
        return "ca_file not readable";
    if (curlCode != CURLE_PEER_FAILED_VERIFICATION)
        return std::string();
    std::string cause;
    switch (verifyResult) {
    // The chain passed and libcurl's own check of the name did not: it leaves the result unset or
    // unspecified.
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "host name mismatch";
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return "certificate expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "certificate not yet valid";
    case X509_V_ERR_CERT_REVOKED:
        return "certificate revoked";
    default:
        cause = "certificate not trusted";
        break;
    }
    // A private CA that the administrator meant to add, but whose bundle could not be read, is the likely
    // reason a chain is not trusted.
    if (caFileUnreadable)
        cause += " (ca_file not readable)";
    return cause;
}

} // namespace

std::string CertificateFailureWords(int curlCode, long verifyResult, bool caFileUnreadable)
{
    const std::string cause = Cause(curlCode, verifyResult, caFileUnreadable);
    return cause.empty() ? cause : cause + " [curl " + std::to_string(curlCode) + "]";
}

bool LogCertificateFailure(void* handle, int curlCode, const std::string& url)
{
    if (curlCode == CURLE_OK)
        return false;
    long verifyResult = X509_V_OK;
    curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    const std::string words = CertificateFailureWords(curlCode, verifyResult, CaFileUnreadable());
    if (words.empty())
        return false;
    OpLog(L"the certificate of %s was refused: %s", WideFromUtf8(WithoutQuery(url)), WideFromUtf8(words));
    return true;
}
