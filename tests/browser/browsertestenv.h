#pragma once

#include "tests/support/peerprocess.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QWebEngineView>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class QWebEnginePage;

// Lets GoogleTest print QString values as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The engine is started once per test program by its main(); these are what the tests share.

// Every URL the "qlt" handler passed on, in order.
std::vector<std::string>& DialedUrls();

// The page peer of the program (tests/peers/page_peer.py) and its base URL "http://127.0.0.1:N".
PeerProcess& PagePeer();
QString PeerUrl(const QString& path);
// A port of 127.0.0.1 that nothing listens on.
int ClosedPort();

// A bare view on the program's profile (scheme handler, cookie store), outside any SimpleHandler.
class ProfileView : public QWebEngineView
{
public:
    ProfileView();
};

// A view with the program's own page (CDialPage): main-frame "qlt:" navigations dial in its hook.
class DialPageView : public QWebEngineView
{
public:
    DialPageView();
};

// Runs the event loop until done() holds or timeoutMs passes; the result of done() at the end.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);
// Loads url in view and waits for the load to end; the loadFinished result.
bool LoadAndWait(QWebEngineView* view, const QString& url);
// Runs script in the page's own world and waits for its value.
QVariant RunScript(QWebEnginePage* page, const QString& script);
// Waits for the next request the page peer reports whose path is path; an empty object on time-out.
QJsonObject NextRequest(const QString& path, int timeoutMs = 20000);
// Forgets the requests the peer reported so far.
void DrainRequests();
