/*
 * Settles what the command line asks before any window exists, and picks out a phone link to dial.
 * HandleCommandLine goes through the arguments for a switch that is answered at once, then tests
 * the display; main ends with its status when that is 0 or more and goes on to the application
 * object on -1. ExternalDialArgument is a separate, later pass over the arguments, made while the
 * application object is constructed.
 */
#include "app/commandline.h"

#include "app/diagnostics.h"

#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "callcenter/dialnumber.h"
#include "platform/displaycheck.h"
#include "platform/environment.h"
#include "platform/logfiles.h"
#include "platform/programdirs.h"

#include <cstring>

namespace {

// Runs before InitInstance has prepared the data directories, so the data path is put together
// here from the documents folder, in the same way as RunDiagnostics does it.
void PrintHelp(std::ostream& out)
{
    const std::string dataDir = Utf8FromWide(GetDocumentsDir()) + "vlBrowser/";
    const std::string logDir = platform::OperationsLogFolder();
    out << "vlBrowser " << g_version << " - " << Utf8FromWide(g_strAppTitle)
        << "\n"
           "The browser of call-centre agents: it shows the call centre's web back office, signs the agent in\n"
           "through the cloud (or offline from the last sign-in), registers the agent's phone line with the\n"
           "call-centre server and dials from the pages.\n"
           "\n"
           "Usage: vlBrowser [--version | --help | --diagnose [FILE] | tel:NUMBER]\n"
           "  --version          print the name and version, then end\n"
           "  --help             print this text, then end\n"
           "  --diagnose [FILE]  write a support archive (default vlbrowser-diagnostics-<date>.tar.gz here):\n"
           "                     the version, every setting with its source, the last 3 days of the logs and\n"
           "                     a check of the cloud host, the back office and the call-centre server; print\n"
           "                     a verdict per check. It never holds a password or a cookie\n"
           "  tel:NUMBER         (also callto:, sip:) hand the number to the running copy, which asks the\n"
           "                     signed-in agent whether to dial it; the launcher opens these links so\n"
           "Any other argument is ignored.\n"
           "\n"
           "Settings:  "
        << dataDir
        << "app.ini, section [CFG]\n"
           "           a key missing there is read from the administrator's defaults in "
        << platform::SystemConfigFile()
        << "\n"
           "           (section [CFG]); a key in section [LOCKED] there wins over the user's file\n"
           "           keys: debug, cloud_host, cloud_test_host, ca_file, test_marker, deskphone_user,\n"
           "           deskphone_password, update_allow_http, update (auto, notify, off), proxy (system,\n"
           "           none, http://[user:password@]host:port)\n"
           "Data:      "
        << dataDir
        << " (remembered accounts, each agent's settings and cookies, downloads)\n"
           "Logs:      "
        << (logDir.empty() ? std::string("(none: no home directory)") : logDir) << " (one file a day, kept "
        << kOpLogKeepDays
        << " days)\n"
           "           the upgrade log in the program's folder "
        << Utf8FromWide(GetProgramDir())
        << ",\n"
           "           or in the log folder above when the program's folder cannot be written\n";
}

} // namespace

int HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    // The first known switch wins: with "--help --version" only the help is printed. An argument
    // that matches none, such as a tel: link, is passed over.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            out << "vlBrowser " << g_version << "\n";
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintHelp(out);
            return 0;
        }
        if (std::strcmp(argv[i], "--diagnose") == 0) {
            // "--diagnose out.tar.gz" writes out.tar.gz, while "--diagnose --help" writes the
            // default name and does not print the help. A word with a single dash in front is
            // taken as the file's name.
            const bool named = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
            return RunDiagnostics(named ? argv[i + 1] : DefaultDiagnosticsArchiveName(), out, err);
        }
    }
    // Has to stay below the loop: above it, --version or --diagnose would end with 1 in a session
    // without a display.
    if (!platform::DisplayConfigured()) {
        err << "vlBrowser: no display to open windows on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set); "
               "start it in a desktop session\n";
        return 1;
    }
    // Qt ends the process with an abort when it cannot open its platform: say instead what to set.
    if (const std::string problem = platform::DisplayProblem(); !problem.empty()) {
        err << "vlBrowser: " << problem << "\n";
        return 1;
    }
    // Negative, so that main's test for 0 or more tells it from a real exit status.
    return -1;
}

// CLumacApp calls this after its QApplication base has taken Qt's own options out of argc and
// argv, so the pass sees what Qt left.
std::string ExternalDialArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (IsExternalDialUrl(argv[i]))
            return argv[i];
    }
    return "";
}
