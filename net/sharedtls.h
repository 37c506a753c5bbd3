#pragma once

// The trust that every libcurl handle of the process shares: one store of trusted certificates, built
// once. (The TLS sessions and connections that handles share are in net/connectionshare.h.)

// Builds the trust store and loads the TLS library's algorithms now, so that the first HTTPS request of
// the process finds them ready. Safe from any thread; later calls return at once.
void PrepareTls();

// Whether the ca_file setting names a bundle that could not be loaded (its certificates are then not trusted).
bool CaFileUnreadable();

// Gives a libcurl easy handle (a CURL*) the shared trust store. Verification itself is set by the caller
// and is unchanged by a resumed session or a reused connection: libcurl only keeps sessions of
// handshakes that passed it, and hands either out only for the same host, port and TLS settings.
void UseSharedTls(void* curl);
