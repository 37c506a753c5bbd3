#include "app/lumacapp.h"

#include "app/datadirs.h"
#include "app/processstate.h"

CLumacApp::CLumacApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // Stands in for the per-user registry key named after the title; the program writes no values there.
    setOrganizationName(QString::fromStdWString(g_strAppTitle));
    setApplicationName(QString::fromStdWString(g_strAppTitle));
}

bool CLumacApp::InitInstance()
{
    // Directories, app.ini and the database path.
    PrepareDataDirectories();
    return false;
}
