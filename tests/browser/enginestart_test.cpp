// Start-up failures of the engine, each caught before anything of the engine exists, so that one
// process can try them in turn and end with a start that works.
#include "browser/browserengine.h"

#include "base/textconv.h"
#include "tests/support/peerprocess.h"

#include <QApplication>
#include <QDir>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace {
std::wstring Base(const TempDir& dir)
{
    return WideFromUtf8(dir.Path() + "/");
}
} // namespace

TEST(EngineStart, FailsWithoutTheSchemeRegisteredBeforeTheApplication)
{
    TempDir dir;
    int argc = 1;
    char name[] = "enginestart_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_FALSE(InitBrowserEngine(Base(dir), nullptr));
    EXPECT_EQ(BrowserProfile(), nullptr);
}

TEST(EngineStart, FailsWithoutAnApplicationOrWithoutTheHelperProcess)
{
    PrepareBrowserEngine();
    TempDir dir;
    int argc = 1;
    char name[] = "enginestart_test";
    char* argv[] = {name, nullptr};
    {
        QCoreApplication core(argc, argv);
        EXPECT_FALSE(InitBrowserEngine(Base(dir), nullptr)) << "widgets need a QApplication";
    }
    QApplication app(argc, argv);
    qputenv("QTWEBENGINEPROCESS_PATH", QByteArray::fromStdString(dir.File("no-such-helper")));
    EXPECT_FALSE(InitBrowserEngine(Base(dir), nullptr));
    EXPECT_EQ(BrowserProfile(), nullptr);
    qunsetenv("QTWEBENGINEPROCESS_PATH");

    // The cache directory may exist already.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("qlt-web-cach"))));
    EXPECT_TRUE(InitBrowserEngine(Base(dir), nullptr));
    ASSERT_NE(BrowserProfile(), nullptr);
    EXPECT_EQ(BrowserProfile()->persistentStoragePath(), QString::fromStdString(dir.File("qlt-web-cach")));
    ShutdownBrowserEngine();
    EXPECT_EQ(BrowserProfile(), nullptr);
}

// The program's start: kept first (nothing of the engine exists then), started at the first ask, and the
// actions that wait for it run at its end; a start that failed is not tried again until it is kept anew.
TEST(EngineStart, DeferredStartStartsAtTheFirstAskAndThenRunsTheWaitingActions)
{
    PrepareBrowserEngine();
    TempDir dir;
    int argc = 1;
    char name[] = "enginestart_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    EXPECT_TRUE(CanStartBrowserEngine());
    EXPECT_FALSE(StartDeferredBrowserEngine()) << "no start kept";

    qputenv("QTWEBENGINEPROCESS_PATH", QByteArray::fromStdString(dir.File("no-such-helper")));
    EXPECT_FALSE(CanStartBrowserEngine());
    DeferBrowserEngineStart(Base(dir), nullptr);
    EXPECT_FALSE(StartDeferredBrowserEngine());
    qunsetenv("QTWEBENGINEPROCESS_PATH");
    EXPECT_FALSE(StartDeferredBrowserEngine()) << "a failed start is not tried again";

    int ran = 0;
    QObject owner;
    auto* gone = new QObject;
    WhenBrowserEngineStarted(&owner, [&] {
        EXPECT_NE(BrowserProfile(), nullptr);
        ++ran;
    });
    WhenBrowserEngineStarted(gone, [] { ADD_FAILURE() << "the action of an owner that went ran"; });
    delete gone;
    DeferBrowserEngineStart(Base(dir), nullptr);
    EXPECT_EQ(BrowserProfile(), nullptr) << "kept, not started";
    EXPECT_EQ(0, ran);
    EXPECT_TRUE(StartDeferredBrowserEngine());
    EXPECT_EQ(1, ran);
    EXPECT_TRUE(StartDeferredBrowserEngine());
    EXPECT_EQ(1, ran) << "started once";
    WhenBrowserEngineStarted(&owner, [&] { ++ran; });
    EXPECT_EQ(2, ran) << "at once while the engine runs";
    ShutdownBrowserEngine();
}
