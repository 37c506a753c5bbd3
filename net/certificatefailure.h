#pragma once

#include <string>

// The cause of a transfer that failed on the server's certificate or on the trust the program was given, in
// words with libcurl's code in brackets ("certificate not trusted [curl 60]"): certificate not trusted,
// host name mismatch, certificate expired (or not yet valid, or revoked), ca_file not readable. Empty for a
// transfer that failed in any other way, or did not fail. verifyResult is OpenSSL's verification result
// (CURLINFO_SSL_VERIFYRESULT); caFileUnreadable tells that the ca_file setting names a bundle that could not
// be loaded.
std::string CertificateFailureWords(int curlCode, long verifyResult, bool caFileUnreadable);

// After a transfer of a libcurl easy handle (a CURL*): one operations-log line naming the address (without
// its query) and the cause, when the transfer failed on a certificate. Returns whether it wrote one.
bool LogCertificateFailure(void* curl, int curlCode, const std::string& url);
