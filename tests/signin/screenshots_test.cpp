// Pictures of the sign-in windows as a real X display (Xvfb) shows them, written to VL_SCREENSHOT_DIR.
#include "ui/checkversionwnd.h"
#include "ui/loginwnd.h"
#include "ui/updatewnd.h"

#include "base/messageids.h"
#include "tests/signin/signintest.h"
#include "ui/framework/label.h"
#include "ui/framework/progress.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

std::string ScreenshotDir()
{
    const char* dir = std::getenv("VL_SCREENSHOT_DIR");
    return dir ? dir : ".";
}

// Saves what the window shows and checks that it is a drawn window, not an empty or black box.
void Snap(CWndBaseEx& window, const std::string& name)
{
    // The ASSERTs in this helper and in CloseAndWait end only the helper, not the calling test, so
    // after a failed picture the test still goes on to close the window.
    QWidget* widget = window.GetWidget();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // One pixel stands for the whole window: it must be fully opaque and have a lightness above 40
    // of 255, so black (0) fails and a mid grey (128) passes.
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_EQ(255, middle.alpha()) << name;
    EXPECT_GT(middle.lightness(), 40) << name << " looks black in the middle";
    const std::string path = ScreenshotDir() + "/" + name;
    ASSERT_TRUE(image.save(QString::fromStdString(path))) << path;
}

// Takes the handle before Close, since the window object may be gone once the close is processed;
// afterwards only the handle is asked, and the caller must not use the pointer again.
void CloseAndWait(CWndBaseEx* window)
{
    const platform::WindowHandle handle = window->GetHWND();
    window->Close(2);
    ASSERT_TRUE(WaitUntil([&] { return !platform::IsWindow(handle); }));
}

TEST(SignInScreenshots, EveryWindowOnARealDisplay)
{
    ASSERT_EQ(QStringLiteral("xcb"), QGuiApplication::platformName()) << "run under Xvfb (xvfb-run)";
    MessageBoxes::Get().Reset();
    ClearAccounts();
    const long long now = static_cast<long long>(std::time(nullptr));
    // zhangwei gets the later sign-in time and lina one 60 seconds earlier, so the order of the
    // list does not rest on two equal times.
    StoreAccount("1002", "zhangwei", "secret", 1, 0, now);
    StoreAccount("1002", "lina", "secret", 0, 0, now - 60);
    auto cloud = StartCloudPeer({"--route", R"(/mupdate/update/update={"body": "{}", "stall": 20})", "--route",
                                 R"(/packages/*={"size": 4194304, "chunk_delay": 0.05})"});

    auto* login = new CLoginWnd(platform::kNoWindow);
    ASSERT_TRUE(login->Create(platform::kNoWindow, L"登录Quillet浏览器", 0, 0, 900, 400));
    login->KillTimer(TIMER_VERSION_GATE); // the picture shows the window as the agent finds it after the gate
    login->CenterWindow();
    login->ShowWindow(true);
    Snap(*login, "login.png");
    CloseAndWait(login);

    auto* check = new CCheckVersionWnd();
    ASSERT_TRUE(check->Create(platform::kNoWindow, L"版本验证"));
    check->CenterWindow();
    check->ShowWindow(true);
    Snap(*check, "checkversion.png");
    CloseAndWait(check);

    auto* update = new CUpdateWnd("https://127.0.0.1:" + std::to_string(cloud->Number()) + "/packages/vl-1.0.5.zip");
    ASSERT_TRUE(update->Create(platform::kNoWindow, L"下载升级包"));
    update->CenterWindow();
    update->ShowWindow(true);
    auto* bar = update->FindControl<CProgressUI>(L"progress_update");
    ASSERT_NE(nullptr, bar);
    // Waits for a partly filled bar; the package has to be large and slow enough that the window
    // is still there for the picture.
    ASSERT_TRUE(WaitUntil([&] { return bar->GetValue() >= 30; }));
    Snap(*update, "update.png");
    CloseAndWait(update);
    // Reset ran once at the top, so this covers all three windows: a box raised by any of them
    // fails here.
    EXPECT_TRUE(MessageBoxes::Get().Shown().empty());
}

} // namespace
