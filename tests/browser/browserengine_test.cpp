/*
 * Checks how the cache directory is formed from a base, and how the single profile of the test
 * program is set up. The directory test is plain string work. The others rely on the engine that
 * main started before the tests, and inspect its profile or load a page of the local peer.
 */
#include "browser/browserengine.h"

#include "tests/browser/browsertestenv.h"

#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <gtest/gtest.h>

TEST(BrowserEngine, CacheDirectoryIsFormedFromTheBaseAndHandedOverWithForwardSlashes)
{
    struct Row
    {
        const wchar_t* name;
        std::wstring base;
        std::wstring formed;
        std::wstring engine;
    };
    // Each base ends in its separator, because the directory name is appended directly.
    const Row rows[] = {
        {L"forward slashes stay", L"/home/a/Documents/vlBrowser/temp/",
         L"/home/a/Documents/vlBrowser/temp/qlt-web-cach", L"/home/a/Documents/vlBrowser/temp/qlt-web-cach"},
        {L"backslashes are converted for the engine only", L"C:\\Users\\a\\temp\\", L"C:\\Users\\a\\temp\\qlt-web-cach",
         L"C:/Users/a/temp/qlt-web-cach"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BrowserCacheDirectory(row.base), row.formed) << row.name;
        EXPECT_EQ(EngineCacheDirectory(row.base), row.engine) << row.name;
    }
}

TEST(BrowserEngine, ProfileKeepsItsDataInTheCacheDirectoryWithTheBackOfficeSettings)
{
    QWebEngineProfile* profile = BrowserProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_TRUE(profile->persistentStoragePath().endsWith(QStringLiteral("/qlt-web-cach")));
    EXPECT_TRUE(QDir(profile->persistentStoragePath()).exists());
    EXPECT_EQ(profile->httpAcceptLanguage(), QStringLiteral("zh-CN"));
    EXPECT_FALSE(profile->settings()->testAttribute(QWebEngineSettings::JavascriptCanOpenWindows));
}

TEST(BrowserEngine, SecondStartKeepsTheRunningEngine)
{
    QWebEngineProfile* profile = BrowserProfile();
    // The call succeeds although its base does not exist: with an engine running, the profile that
    // the other tests use is kept.
    EXPECT_TRUE(InitBrowserEngine(L"/nonexistent/", nullptr));
    EXPECT_EQ(BrowserProfile(), profile);
}

TEST(BrowserEngine, PagesReadAnswersOfOtherOriginsAsWebSecurityIsOff)
{
    ProfileView view;
    ASSERT_TRUE(LoadAndWait(&view, PeerUrl(QStringLiteral("/plain"))));
    const QString other = QStringLiteral("http://localhost:%1/bare").arg(PagePeer().Number());
    // The request is synchronous (third argument false), so the script's value is the body itself;
    // a blocked read throws and gives 'refused'.
    const QString script =
        QStringLiteral("(function () { try { var x = new XMLHttpRequest(); x.open('GET', '%1', false);"
                       " x.send(); return x.responseText; } catch (e) { return 'refused'; } })()")
            .arg(other);
    EXPECT_EQ(RunScript(view.page(), script).toString(), QStringLiteral("<html><body>bare</body></html>"));
}
