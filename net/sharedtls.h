#pragma once

// TLS state that every libcurl handle of the process shares, so that the fresh handle of each request
// costs no more than a resumed handshake: one trust store, and one cache of TLS sessions.

// Creates the session cache (a libcurl share object with its locks); false when libcurl cannot make one,
// and the handles then make full handshakes. Called once, after curl_global_init, before any transfer.
bool StartTlsSessionShare();
// Frees the cache; called once, when no transfer runs any more, before curl_global_cleanup.
void StopTlsSessionShare();

// Builds the trust store and loads the TLS library's algorithms now, so that the first HTTPS request of
// the process finds them ready. Safe from any thread; later calls return at once.
void PrepareTls();

// Gives a libcurl easy handle (a CURL*) the shared trust store and session cache. Verification itself is
// set by the caller and is unchanged by a resumed session: the cache only holds sessions of handshakes
// that passed it, for the same host, port and TLS settings.
void UseSharedTls(void* curl);
