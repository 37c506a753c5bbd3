/*
 * Predicts whether Qt will find a display before it is asked to open windows. It lists the
 * platforms Qt would try, and for each one checks the environment, the installed plugin and
 * whether a server accepts a connection. The first usable platform ends the search with an empty
 * result; only when all fail are the collected reasons joined with advice. Nothing is remembered
 * between calls: the environment is read anew and the trial connections are closed again.
 */
#include "platform/displaycheck.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace platform {
namespace {

std::string Environment(const char* name)
{
    // An unset variable and an empty one look the same to the callers.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The platforms Qt 6 tries, in its order: those QT_QPA_PLATFORM lists (each without its ":options"), else
// Wayland before X11 in a Wayland session.
std::vector<std::string> PlatformsQtTries()
{
    std::vector<std::string> names;
    const std::string listed = Environment("QT_QPA_PLATFORM");
    if (!listed.empty()) {
        // "wayland;xcb:opt=1" gives "wayland" and "xcb". An explicit list replaces the session's
        // defaults entirely, so xcb is not added to it.
        for (const QString& entry : QString::fromStdString(listed).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            names.push_back(entry.section(QLatin1Char(':'), 0, 0).trimmed().toStdString());
        return names;
    }
    if (!Environment("WAYLAND_DISPLAY").empty() || Environment("XDG_SESSION_TYPE") == "wayland")
        names.push_back("wayland");
    names.push_back("xcb");
    return names;
}

// Whether a platform plugin whose file name starts with libq<name> is in one of the folders Qt looks in.
bool PluginInstalled(const std::string& name)
{
    QStringList folders;
    for (const char* variable : {"QT_QPA_PLATFORM_PLUGIN_PATH"})
        if (!Environment(variable).empty())
            folders << QString::fromStdString(Environment(variable));
    for (const QString& path :
         QString::fromStdString(Environment("QT_PLUGIN_PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // The name is only a prefix, so "wayland" is also satisfied by a file such as
    // libqwayland-generic.so.
    const QString prefix = QStringLiteral("libq") + QString::fromStdString(name);
    for (const QString& folder : folders)
        if (!QDir(folder).entryList({prefix + QStringLiteral("*.so")}, QDir::Files).isEmpty())
            return true;
    return false;
}

bool XServerAnswers(const std::string& display)
{
    // xcb_connect reports failure through a connection object in an error state, not through null,
    // and that object has to be released with xcb_disconnect as well. The unique_ptr does so on
    // both outcomes.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(display.c_str(), nullptr),
                                                                                  &xcb_disconnect);
    return connection && xcb_connection_has_error(connection.get()) == 0;
}

bool WaylandServerAnswers(const std::string& display)
{
    std::string path = display.empty() ? "wayland-0" : display;
    // An absolute WAYLAND_DISPLAY is the socket path itself; any other name is looked up in
    // XDG_RUNTIME_DIR and cannot be resolved without it.
    if (path[0] != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return false;
        path = runtime + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, since it would leave no room for the
    // final zero. The copy below omits that zero and relies on the address having been cleared.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // An accepted connection is enough; no Wayland message is exchanged.
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

// Why the platform cannot be used, empty when it can or when it is not ours to judge.
std::string PlatformProblem(const std::string& name)
{
    if (name == "xcb") {
        const std::string display = Environment("DISPLAY");
        if (display.empty())
            return "DISPLAY is not set";
        // Checked before the server, so that a missing plugin is reported as such even when an X
        // server is running.
        if (!PluginInstalled(name))
            return "the Qt platform plugin \"xcb\" is not installed (Debian package qt6-qpa-plugins)";
        if (!XServerAnswers(display))
            return "no X server answers on the display \"" + display + "\" that DISPLAY names";
        return std::string();
    }
    // Variants such as "wayland-egl" are judged like "wayland", but the plugin is searched under
    // the full name.
    if (name == "wayland" || name.rfind("wayland-", 0) == 0) {
        if (!PluginInstalled(name))
            return "the Qt platform plugin \"" + name + "\" is not installed (Debian package qt6-wayland)";
        const std::string display = Environment("WAYLAND_DISPLAY");
        if (!WaylandServerAnswers(display))
            return "no Wayland compositor answers on \"" + (display.empty() ? std::string("wayland-0") : display) +
                   "\" (WAYLAND_DISPLAY in XDG_RUNTIME_DIR)";
        return std::string();
    }
    // A platform that is not judged counts as usable, so DisplayProblem reports nothing as soon as
    // it meets one.
    return std::string();
}

} // namespace

std::string DisplayProblem()
{
    std::string reasons;
    for (const std::string& name : PlatformsQtTries()) {
        const std::string problem = PlatformProblem(name);
        // Reasons gathered from earlier platforms are dropped: with no Wayland compositor but a
        // working X server there is no problem to report.
        if (problem.empty())
            return std::string();
        reasons += (reasons.empty() ? "" : "; ") + problem;
    }
    // The advice depends on who chose the platforms: a user who set QT_QPA_PLATFORM is told to
    // change or unset it, not to set it for the first time.
    const std::string advice = Environment("QT_QPA_PLATFORM").empty()
                                   ? "set DISPLAY to a running X server, or QT_QPA_PLATFORM=wayland with qt6-wayland "
                                     "installed in a Wayland session"
                                   : "set QT_QPA_PLATFORM to a platform that can be used (xcb with DISPLAY naming a "
                                     "running X server, or wayland with qt6-wayland installed), or unset it";
    return "no display to open windows on: " + reasons + "; " + advice;
}

} // namespace platform
