#include "app/lumacapp.h"

#include "app/datadirs.h"
#include "app/processstate.h"
#include "net/networkclient.h"
#include "platform/systemmessagebox.h"
#include "storage/accountstore.h"
#include "storage/schemamanager.h"
#include "ui/framework/skinarchive.h"

#include <QMessageBox>

#include <curl/curl.h>

CLumacApp::CLumacApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // Stands in for the per-user registry key named after the title; the program writes no values there.
    setOrganizationName(QString::fromStdWString(g_strAppTitle));
    setApplicationName(QString::fromStdWString(g_strAppTitle));

    // The core's standard message box (start-up failures such as the database schema's).
    platform::SetSystemMessageBoxHook([](const std::wstring& text) {
        QMessageBox::warning(nullptr, QString::fromStdWString(g_strAppTitle), QString::fromStdWString(text));
    });
}

bool CLumacApp::InitInstance()
{
    // Directories, app.ini and the database path.
    PrepareDataDirectories();
    // main.db up to the accounts schema; whatever happens, start-up goes on.
    ApplySchemaAtStartup(g_strAccountsScript);
    // The skin archive compiled into the program; without it windows have no content.
    LoadSkin();
    // libcurl's global state and the TLS set-up live until the end of the process; results not looked at.
    curl_global_init(CURL_GLOBAL_ALL);
    InitOpenSslLocks();

    // Shutdown, after the browser engine has stopped: the TLS set-up, then libcurl.
    ReleaseOpenSslLocks();
    curl_global_cleanup();
    return false;
}
