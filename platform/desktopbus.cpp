/*
 * Talks to the notification and screensaver services on the session bus with blocking calls
 * limited by kCallTimeoutMs. Each request first checks that a session bus is named and that the
 * service is registered, and gives up quietly otherwise. Notify returns an id under which the
 * activation callback is kept until the service signals that the notice was activated or closed.
 * The screensaver works the same way with a cookie, which CScreenSaverInhibit keeps to lift its
 * own inhibition.
 */
#include "platform/desktopbus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>
#include <QVariantMap>
#include <QtGlobal>

#include <map>

namespace platform {
namespace {

const char kNotifications[] = "org.freedesktop.Notifications";
const char kNotificationsPath[] = "/org/freedesktop/Notifications";
const char kScreenSaver[] = "org.freedesktop.ScreenSaver";
const char kScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
// A service that is there answers at once; this only bounds one that hangs.
constexpr int kCallTimeoutMs = 3000;

// A desktop session names its bus. Without one, libdbus would start a bus daemon of its own (autolaunch)
// that outlives the program; there is then simply no service.
bool SessionBusNamed()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

bool ServiceThere(const QDBusConnection& bus, const char* name)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(QString::fromLatin1(name));
    // A query that fails counts as no service, the same as a plain "not registered".
    return registered.isValid() && registered.value();
}

// Hears the notification service's ActionInvoked and runs the activation of that notification.
class CNoticeActions : public QObject
{
    Q_OBJECT
public:
    // The application object is the parent and deletes this one, while Actions keeps a bare
    // pointer to it; notifications may therefore be shown only while the application object
    // exists.
    CNoticeActions() : QObject(QCoreApplication::instance()) {}
    void Add(std::uint32_t id, std::function<void()> onActivated) { m_actions[id] = std::move(onActivated); }

public Q_SLOTS:
    void OnActionInvoked(uint id, const QString&)
    {
        const auto it = m_actions.find(id);
        if (it == m_actions.end())
            return;
        // The callback is copied and its entry erased before it runs, so it may show another
        // notification and change the map. It also runs at most once per notification.
        const std::function<void()> action = it->second;
        m_actions.erase(it);
        if (action)
            action();
    }
    // A notice that closes without being activated drops its callback here; otherwise the map
    // would keep it until the program ends.
    void OnClosed(uint id, uint) { m_actions.erase(id); }

private:
    std::map<std::uint32_t, std::function<void()>> m_actions;
};

CNoticeActions* Actions(const QDBusConnection& bus)
{
    // Made on the first notification and connected once, before any Notify is sent, so no signal
    // about our own notices is missed. The connection is copied because connect is not const; the
    // copies share one bus connection.
    static CNoticeActions* actions = [&bus] {
        auto* made = new CNoticeActions();
        QDBusConnection(bus).connect(QString::fromLatin1(kNotifications), QString::fromLatin1(kNotificationsPath),
                                     QString::fromLatin1(kNotifications), QStringLiteral("ActionInvoked"), made,
                                     SLOT(OnActionInvoked(uint, QString)));
        QDBusConnection(bus).connect(QString::fromLatin1(kNotifications), QString::fromLatin1(kNotificationsPath),
                                     QString::fromLatin1(kNotifications), QStringLiteral("NotificationClosed"), made,
                                     SLOT(OnClosed(uint, uint)));
        return made;
    }();
    return actions;
}

} // namespace

bool ShowDesktopNotification(const std::wstring& summary, const std::wstring& body, bool critical,
                             std::function<void()> onActivated)
{
    // Has to come before sessionBus(), which would already try to connect.
    if (!SessionBusNamed())
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!ServiceThere(bus, kNotifications))
        return false;
    CNoticeActions* actions = Actions(bus);
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kNotifications), QString::fromLatin1(kNotificationsPath),
                                       QString::fromLatin1(kNotifications), QStringLiteral("Notify"));
    QVariantMap hints;
    // The service expects urgency as a single byte, hence the uchar; an int would travel as
    // another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(critical ? 2 : 1)));
    // The 0 asks for a new notice rather than replacing one, and -1 leaves the display time to the
    // service. The action list holds pairs of key and label; "default" is the action of clicking
    // the notice itself.
    call << QCoreApplication::applicationName() << 0u << QString() << QString::fromStdWString(summary)
         << QString::fromStdWString(body) << QStringList{QStringLiteral("default"), QString::fromStdWString(summary)}
         << hints << -1;
    // QDBus::Block runs no event loop while waiting, so on the GUI thread an activation cannot
    // reach OnActionInvoked before Add has stored the callback.
    const QDBusReply<uint> id = QDBusConnection(bus).call(call, QDBus::Block, kCallTimeoutMs);
    if (!id.isValid())
        return false;
    actions->Add(id.value(), std::move(onActivated));
    return true;
}

CScreenSaverInhibit::~CScreenSaverInhibit()
{
    Release();
}

bool CScreenSaverInhibit::Hold(const std::wstring& reason)
{
    // A second Inhibit would overwrite the cookie of the first, which could then no longer be
    // released.
    if (m_bHeld)
        return true;
    if (!SessionBusNamed())
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!ServiceThere(bus, kScreenSaver))
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kScreenSaver), QString::fromLatin1(kScreenSaverPath),
                                       QString::fromLatin1(kScreenSaver), QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QString::fromStdWString(reason);
    const QDBusReply<uint> cookie = QDBusConnection(bus).call(call, QDBus::Block, kCallTimeoutMs);
    if (!cookie.isValid())
        return false;
    m_cookie = cookie.value();
    m_bHeld = true;
    return true;
}

void CScreenSaverInhibit::Release()
{
    if (!m_bHeld)
        return;
    // Cleared before the call, and the reply is not looked at: a failed UnInhibit is not repeated,
    // and the destructor after an explicit Release does nothing.
    m_bHeld = false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kScreenSaver), QString::fromLatin1(kScreenSaverPath),
                                       QString::fromLatin1(kScreenSaver), QStringLiteral("UnInhibit"));
    call << m_cookie;
    QDBusConnection::sessionBus().call(call, QDBus::Block, kCallTimeoutMs);
}

} // namespace platform

#include "desktopbus.moc"
