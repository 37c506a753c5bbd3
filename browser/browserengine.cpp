#include "browser/browserengine.h"

#include "base/textconv.h"
#include "browser/cookiemirror.h"
#include "browser/engineproxy.h"
#include "browser/schemehandler.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Deleted by ShutdownBrowserEngine, while the application object still exists.
std::unique_ptr<QWebEngineProfile> g_profile;

// The start that DeferBrowserEngineStart keeps (GUI thread only).
struct SDeferredStart
{
    bool kept = false;
    bool failed = false;
    std::wstring baseDir;
    DialSink dial;
};
SDeferredStart g_deferredStart;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_whenStarted;

const char kSchemeName[] = "qlt";
const char kProfileName[] = "qlt";
const int kStartTimeoutMs = 20000;

// Without its helper process the engine aborts the program on the first page instead of failing.
bool EngineProcessAvailable()
{
    // A configured helper is the only one the engine tries; else it looks beside Qt and beside the program.
    QStringList candidates;
    const QString configured = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!configured.isEmpty())
        candidates << configured;
    else
        candidates << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess")
                   << QCoreApplication::applicationDirPath() + QStringLiteral("/QtWebEngineProcess");
    return std::any_of(candidates.begin(), candidates.end(), [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    });
}

bool LoadsBlankPage(QWebEngineProfile* profile)
{
    QWebEnginePage probe(profile);
    QEventLoop loop;
    QTimer bound;
    bool loaded = false;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&probe, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    bound.start(kStartTimeoutMs);
    probe.load(QUrl(QStringLiteral("about:blank")));
    loop.exec();
    return loaded;
}

} // namespace

void PrepareBrowserEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The engine's own start-up report and log stay quiet.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext=false"));

    QWebEngineUrlScheme scheme(kSchemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);

    // The back office dials by location changes and rewrites its history often: Chromium's navigation
    // and history flooding limits would drop dials silently after 200 in 10 seconds.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-ipc-flooding-protection --disable-web-security --disable-logging --log-level=3";
    // The language of the engine's own texts.
    flags += " --lang=zh-CN";
    if (platform::RunningAsRoot())
        flags += " --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

std::wstring BrowserCacheDirectory(const std::wstring& baseDir)
{
    return baseDir + L"qlt-web-cach";
}

std::wstring EngineCacheDirectory(const std::wstring& baseDir)
{
    std::wstring dir = BrowserCacheDirectory(baseDir);
    std::replace(dir.begin(), dir.end(), L'\\', L'/');
    return dir;
}

bool CanStartBrowserEngine()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // The scheme can only be registered before the application object exists.
    if (QWebEngineUrlScheme::schemeByName(kSchemeName).name().isEmpty())
        return false;
    return EngineProcessAvailable();
}

bool InitBrowserEngine(const std::wstring& baseDir, DialSink dial)
{
    if (g_profile)
        return true;
    if (!CanStartBrowserEngine())
        return false;

    // The directory is created as its text was formed; a failure (it exists, say) is harmless.
    platform::CreateDirectoryLevel(Utf8FromWide(BrowserCacheDirectory(baseDir)), false);
    const QString cacheDir = QString::fromStdWString(EngineCacheDirectory(baseDir));

    ApplyProxyToEngine();
    // Storage paths and the cookie policy must be set before any page of the profile exists.
    g_profile = std::make_unique<QWebEngineProfile>(QString::fromLatin1(kProfileName));
    g_profile->setPersistentStoragePath(cacheDir);
    g_profile->setCachePath(cacheDir);
    g_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    g_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    g_profile->setHttpAcceptLanguage(QStringLiteral("zh-CN"));

    QWebEngineSettings* settings = g_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    RegisterCustomSchemeFactory(g_profile.get(), std::move(dial));
    StartCookieMirror(g_profile->cookieStore());
    // A first page load shows that the helper process runs. It also starts the profile's network side,
    // before which the cookie store reports no change, so the cookie bridge works before any browser.
    if (!LoadsBlankPage(g_profile.get())) {
        ShutdownBrowserEngine();
        return false;
    }
    // Taken first: an action may ask for more.
    const auto actions = std::exchange(g_whenStarted, {});
    for (const auto& [owner, action] : actions) {
        if (owner)
            action();
    }
    return true;
}

void DeferBrowserEngineStart(const std::wstring& baseDir, DialSink dial)
{
    g_deferredStart = SDeferredStart{true, false, baseDir, std::move(dial)};
}

bool StartDeferredBrowserEngine()
{
    if (g_profile)
        return true;
    if (!g_deferredStart.kept || g_deferredStart.failed)
        return false;
    g_deferredStart.failed = !InitBrowserEngine(g_deferredStart.baseDir, g_deferredStart.dial);
    return !g_deferredStart.failed;
}

void WhenBrowserEngineStarted(QObject* owner, std::function<void()> action)
{
    if (g_profile) {
        action();
        return;
    }
    g_whenStarted.emplace_back(owner, std::move(action));
}

QWebEngineProfile* BrowserProfile()
{
    return g_profile.get();
}

void ShutdownBrowserEngine()
{
    g_whenStarted.clear();
    StopCookieMirror();
    g_profile.reset();
}
