#pragma once

#include <ostream>
#include <string>

// vlBrowser --diagnose [FILE]: the support bundle an administrator asks an agent for. Needs no display,
// writes nothing but the archive (owner-only) and starts no window. The archive holds the version, every
// setting in effect with its source (secrets only as "set"), the last 3 days of the operations log and of
// the upgrade log, and the outcome of each check: the cloud host (name, connection, TLS) and the back
// office and call-centre server of the agent who signed in last. Each check's verdict goes to out too.
// Never a password, a digest, a cookie value or the secret key. Returns the exit status: 0 when the
// archive was written, 1 when it was not.
int RunDiagnostics(const std::string& archivePath, std::ostream& out, std::ostream& err);

// "vlbrowser-diagnostics-<local date>.tar.gz", the archive's name when none is given.
std::string DefaultDiagnosticsArchiveName();
