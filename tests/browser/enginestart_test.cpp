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
