#include "app/lumacapp.h"

#include "app/commandline.h"

#include "base/messageids.h"
#include "base/oplog.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "base/timing.h"
#include "base/workers.h"
#include "browser/browserengine.h"
#include "callcenter/dialnumber.h"
#include "callcenter/dovrinsocket.h"
#include "net/networkclient.h"
#include "platform/endsignals.h"
#include "platform/networkwatch.h"
#include "platform/singleinstance.h"
#include "platform/systemmessagebox.h"
#include "platform/windowmessages.h"
#include "storage/accountstore.h"
#include "storage/datadirs.h"
#include "storage/datafiles.h"
#include "storage/logsetup.h"
#include "storage/schemamanager.h"
#include "ui/bringtofront.h"
#include "ui/checkversionwnd.h"
#include "ui/dialnotice.h"
#include "ui/externaldial.h"
#include "ui/framework/messageloop.h"
#include "ui/framework/skinarchive.h"
#include "ui/mainwnd.h"

#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <new>

namespace {

// A second start brings the running copy forward and ends; a start while an earlier copy is ending waits
// for it and then runs. A lock that cannot be used ends the start: a second copy on the same data is worse.
bool TakeOneCopyLock(platform::CSingleInstance& instance)
{
    using EOutcome = platform::CSingleInstance::EOutcome;
    const timing::Milliseconds bound = timing::Periods().endingCopyBound;
    const EOutcome outcome = instance.Acquire(
        []() {
            if (IsEnding())
                return false;
            QMetaObject::invokeMethod(qApp, &BringProgramToFront, Qt::QueuedConnection);
            return true;
        },
        bound);
    switch (outcome) {
    case EOutcome::Holder:
        return true;
    case EOutcome::BroughtForward:
        OpLog(L"vlBrowser already runs for this agent: its window was brought to the front; this start ends");
        return false;
    case EOutcome::NotReached:
        OpLog(L"vlBrowser already runs for this agent and could not be reached; this start ends");
        return false;
    case EOutcome::StillEnding:
        OpLog(L"an earlier vlBrowser of this agent was still ending after %d ms; this start ends",
              static_cast<long long>(bound.count()));
        platform::ShowSystemMessageBox(L"上一次运行的程序仍在退出，请稍后重新启动。");
        return false;
    case EOutcome::Unusable:
        break;
    }
    OpLog(L"the one-copy lock %s cannot be used (%s); this start ends, so that no second copy runs on the same data",
          WideFromUtf8(instance.LockPath()), WideFromUtf8(instance.Problem()));
    platform::ShowSystemMessageBox(FormatPrintf(L"程序无法启动：锁文件%s不是本用户的普通文件，请删除后重新启动。",
                                                {PrintfArg(WideFromUtf8(instance.LockPath()))}));
    return false;
}

} // namespace

CLumacApp::CLumacApp(int& argc, char** argv) : QApplication(argc, argv), m_strDialUrl(ExternalDialArgument(argc, argv))
{
    // The title names the program's per-user Qt settings; the program writes no values there.
    setOrganizationName(QString::fromStdWString(g_strAppTitle));
    // The application name is the X11 window class, which launchers match in plain ASCII; the desktop-file
    // name is how Wayland matches the windows to the launcher.
    setApplicationName(QStringLiteral(VL_WINDOW_CLASS));
    setDesktopFileName(QStringLiteral(VL_DESKTOP_ID));
    // The program ends when the main window has gone (its final message ends the loop), not when the
    // last visible window closes: the main window stays hidden while the login window comes and goes.
    setQuitOnLastWindowClosed(false);

    // The core's standard message box (start-up failures such as the database schema's).
    platform::SetSystemMessageBoxHook([](const std::wstring& text) {
        QMessageBox::warning(nullptr, QString::fromStdWString(g_strAppTitle), QString::fromStdWString(text));
    });
}

bool CLumacApp::InitInstance()
{
    // The operations log first, so that start-up itself is in it.
    OpenOperationsLog();
    // Directories, app.ini and the database path.
    PrepareDataDirectories();
    // One running copy per agent's data.
    platform::CSingleInstance instance(Utf8FromWide(g_strDataDir));
    // A number another program asks to dial goes to the running copy, which asks its agent.
    instance.SetMessageForHolder(m_strDialUrl);
    instance.SetOnMessage([](const std::string& url) {
        if (IsExternalDialUrl(url))
            QMetaObject::invokeMethod(
                qApp,
                [url]() {
                    if (!IsEnding())
                        AnswerExternalDial(url);
                },
                Qt::QueuedConnection);
    });
    if (!TakeOneCopyLock(instance))
        return false;
    LogStartUp();
    // main.db up to the accounts schema; whatever happens, start-up goes on.
    if (const CResult schema = ApplySchema(g_strAccountsScript); !schema) {
        OpLog(L"the database %s was not brought up to the accounts schema: %s", WideFromUtf8(g_strDbPath),
              WideFromUtf8(schema.Cause()));
        if (!schema.Text().empty())
            platform::ShowSystemMessageBox(schema.Text());
    }
    // Owner-only, whether the data directory is new or not; main.db exists from here on.
    SecureDataDirectory();
    // The skin archive compiled into the program.
    LoadSkin();
    // libcurl's global state and the TLS set-up live until the end of the process; results not looked at.
    curl_global_init(CURL_GLOBAL_ALL);
    InitOpenSslLocks();

    // What would stop the engine before it starts is checked now, before any window. The engine itself
    // (its profile and a first page) starts while the version check waits, when the agent can do nothing
    // anyway: started here it would hold up the login window by as much as a bare browser's whole start.
    if (!CanStartBrowserEngine()) {
        OpLog(L"the browser engine could not start (its helper process QtWebEngineProcess is missing or fails)");
        platform::ShowSystemMessageBox(L"初始化WebKit浏览器失败");
        return false;
    }
    DeferBrowserEngineStart(g_strTempDir, DialAndTellWhenNotSent);
    SetVersionCheckWaitWork([] {
        if (StartDeferredBrowserEngine())
            return true;
        OpLog(L"the browser engine could not start (its helper process QtWebEngineProcess fails)");
        platform::ShowSystemMessageBox(L"初始化WebKit浏览器失败");
        return false;
    });

    // No copy ran to hand the number to: the agent is told to sign in first, and the number is not kept.
    if (!m_strDialUrl.empty())
        AnswerExternalDial(m_strDialUrl);

    std::unique_ptr<CMainWnd> mainWnd(new (std::nothrow) CMainWnd(L"main.xml", L"CMainDlg"));
    if (!mainWnd)
        return false;
    g_pMainWnd = mainWnd.get();
    // Deleted below, after the message loop.
    mainWnd->m_bDeleteSelf = false;
    mainWnd->Create(platform::kNoWindow, g_strAppTitle, 0, 0, 800, 572);
    mainWnd->SetIcon(128);
    mainWnd->CenterWindow();
    // Hidden until the agent has signed in.
    mainWnd->ShowWindow(false);

    {
        // Logout, shutdown or a closed terminal ends the program as closing the main window does:
        // cookies saved, everything shut down in order.
        const platform::WindowHandle mainHandle = mainWnd->GetHWND();
        const platform::CEndSignalWatcher endSignals(
            [mainHandle](int) { platform::PostMessage(mainHandle, WM_END_SESSION); });
        // Link changes and wakes go to the operations log and to the main window.
        platform::CNetworkWatch networkWatch;
        networkWatch.Start(mainHandle, WM_NETWORK_EVENT);
        RunMessageLoop();
    }
    OpLog(L"vlBrowser ends");

    // A worker still running (a sign-in in its retries, a download) is asked to stop now, so that it winds
    // down while the window and the engine go.
    RequestWorkersStop();

    // Shutdown, strictly in this order: the window (and with it every page and view), the call-centre
    // socket and its receive thread, the engine, the pause, the workers, then TLS and libcurl.
    mainWnd.reset();
    g_pMainWnd = nullptr;
    g_callCenterSocket.Close();
    ShutdownBrowserEngine();
    // Window, pages and engine are gone: a start that waits for this copy to end runs from here on.
    instance.Release();
    // The engine's last threads may still be using TLS and libcurl.
    timing::Wait(timing::Periods().shutdownPause);
    if (!WaitForWorkers(timing::Periods().workerStopBound)) {
        // A worker that did not stop still uses libcurl and TLS: they stay, and the process ends without
        // running static destructors under it.
        OpLog(L"a worker did not stop in time; vlBrowser ends without releasing libcurl");
        std::fflush(nullptr);
        std::quick_exit(0);
    }
    ReleaseOpenSslLocks();
    curl_global_cleanup();
    return false;
}
