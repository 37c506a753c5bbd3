#include "net/connectionshare.h"

#include "net/proxysetting.h"

#include <atomic>
#include <mutex>

namespace {

// A libcurl share object with one lock for each kind of data, as libcurl asks.
struct SShare
{
    std::atomic<CURLSH*> share{nullptr};
    std::mutex locks[CURL_LOCK_DATA_LAST];
};

SShare g_connections; // connections, TLS sessions, host lookups: lent to one handle at a time
SShare g_sessions;    // TLS sessions and host lookups: any number of handles on any threads
// Set while a handle holds g_connections (a flag, not a mutex: one thread may hold two handles at once).
std::atomic<bool> g_connectionsLent{false};

void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* share)
{
    static_cast<SShare*>(share)->locks[data].lock();
}

void UnlockShare(CURL*, curl_lock_data data, void* share)
{
    static_cast<SShare*>(share)->locks[data].unlock();
}

bool StartShare(SShare& target, bool connections)
{
    if (target.share)
        return true;
    CurlSharePtr share(curl_share_init());
    if (!share || curl_share_setopt(share.get(), CURLSHOPT_USERDATA, &target) != CURLSHE_OK ||
        curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, LockShare) != CURLSHE_OK ||
        curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, UnlockShare) != CURLSHE_OK ||
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
        return false;
    if (connections && curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK)
        return false;
    target.share = share.release();
    return true;
}

void StopShare(SShare& target)
{
    const CurlSharePtr released(target.share.exchange(nullptr));
}

} // namespace

bool StartTransferShares()
{
    return StartShare(g_sessions, false) && StartShare(g_connections, true);
}

void StopTransferShares()
{
    StopShare(g_connections);
    StopShare(g_sessions);
}

CSharedCurlHandle::CSharedCurlHandle() : m_handle(curl_easy_init())
{
    if (!m_handle)
        return;
    CURLSH* share = nullptr;
    if (g_connections.share && !g_connectionsLent.exchange(true, std::memory_order_acquire)) {
        m_bLent = true;
        share = g_connections.share;
    } else {
        share = g_sessions.share;
        // Its connection would go with the handle anyway: no later handle can take it over.
        curl_easy_setopt(m_handle.get(), CURLOPT_FORBID_REUSE, 1L);
    }
    if (share)
        curl_easy_setopt(m_handle.get(), CURLOPT_SHARE, share);
    UseProxyInEffect(m_handle.get());
}

CSharedCurlHandle::~CSharedCurlHandle()
{
    m_handle.reset();
    if (m_bLent)
        g_connectionsLent.store(false, std::memory_order_release);
}
