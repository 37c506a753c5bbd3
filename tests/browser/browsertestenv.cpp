#include "tests/browser/browsertestenv.h"

#include "base/textconv.h"
#include "browser/browserengine.h"
#include "browser/dialpage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace {
PeerProcess* g_peer = nullptr;
}

std::vector<std::string>& DialedUrls()
{
    static std::vector<std::string> urls;
    return urls;
}

PeerProcess& PagePeer()
{
    return *g_peer;
}

int ClosedPort()
{
    return g_peer->Number("closed_port");
}

QString PeerUrl(const QString& path)
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(g_peer->Number()).arg(path);
}

ProfileView::ProfileView()
{
    setPage(new QWebEnginePage(BrowserProfile(), this));
}

DialPageView::DialPageView()
{
    setPage(new CDialPage(BrowserProfile(), this));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // QTest::qWaitFor looks at its condition only once the event queue is empty, which a busy engine's
    // never is: poll from inside the loop instead.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (done() || elapsed.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

bool LoadAndWait(QWebEngineView* view, const QString& url)
{
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    view->load(QUrl(url));
    if (!finished.wait(20000))
        return false;
    return finished.takeFirst().at(0).toBool();
}

QVariant RunScript(QWebEnginePage* page, const QString& script)
{
    // The answer may come after the wait gave up (a page whose process died answers when it goes), so
    // the callback holds what it writes to.
    struct SAnswer
    {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<SAnswer>();
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    WaitUntil([&]() { return answer->done; });
    return answer->value;
}

QJsonObject NextRequest(const QString& path, int timeoutMs)
{
    QJsonObject found;
    WaitUntil(
        [&]() {
            // Only what is already there: a read that blocked would keep the event loop, and with it the
            // engine that is to send the request, from running.
            std::string line;
            while (g_peer->ReadLine(line, 0)) {
                const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
                if (request.value(QStringLiteral("path")).toString() == path) {
                    found = request;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

void DrainRequests()
{
    std::string line;
    while (g_peer->ReadLine(line, 0)) {
    }
}

int main(int argc, char** argv)
{
    // The tests' views are mostly never shown: Chromium would slow their timers to one a second.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-background-timer-throttling --disable-renderer-backgrounding "
                                          "--disable-backgrounding-occluded-windows");
    PrepareBrowserEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    TempDir base;
    PeerProcess peer(PeerScript("page_peer.py"));
    if (!peer.Ready()) {
        fprintf(stderr, "the page peer did not start\n");
        return 1;
    }
    g_peer = &peer;
    if (!InitBrowserEngine(WideFromUtf8(base.Path() + "/"),
                           [](const std::string& url) { DialedUrls().push_back(url); })) {
        fprintf(stderr, "the browser engine did not start\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    ShutdownBrowserEngine();
    return result;
}
