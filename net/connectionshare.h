#pragma once

#include "net/curlhandles.h"

// What the libcurl handles of the process share: open connections, TLS sessions and host lookups, so that
// a later request to a host goes out on the connection an earlier one left open, with no new connection,
// TLS context or handshake; a new connection still verifies the server in full, or resumes a session of
// an earlier handshake that did.
//
// libcurl cannot share one cache of connections between transfers that run at the same time on several
// threads. It is therefore lent to one handle at a time; a handle made while it is out shares the TLS
// sessions and host lookups only, and makes a connection of its own that it closes when it is done.

// Creates both shares with their locks; false when libcurl cannot make them, and handles then share
// nothing. Called once, after curl_global_init, before any transfer.
bool StartTransferShares();
// Frees them, closing the open connections; called once, when no handle exists any more, before
// curl_global_cleanup.
void StopTransferShares();

// A fresh easy handle that uses the shares for as long as it lives. One per transfer, on one thread.
class CSharedCurlHandle
{
public:
    CSharedCurlHandle();
    ~CSharedCurlHandle();
    CSharedCurlHandle(const CSharedCurlHandle&) = delete;
    CSharedCurlHandle& operator=(const CSharedCurlHandle&) = delete;

    // Null when libcurl could not make a handle.
    CURL* get() const { return m_handle.get(); }

private:
    // Whether this handle holds the shared connections; given back only after the handle has been cleaned
    // up, since the cleanup still works on the share.
    bool m_bLent = false;
    CurlEasyPtr m_handle;
};
