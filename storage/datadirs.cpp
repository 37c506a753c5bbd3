#include "storage/datadirs.h"

#include "base/processstate.h"
#include "base/textconv.h"
#include "platform/folders.h"
#include "platform/programdirs.h"
#include "storage/appconfig.h"
#include "storage/datafiles.h"

void PrepareDataDirectories()
{
    g_strProgramDir = GetProgramDir();

    // A fresh Linux account may have no Documents folder yet; it is the one level we add above ours.
    const std::wstring documentsDir = GetDocumentsDir();
    platform::CreateDirectoryLevel(Utf8FromWide(documentsDir), false);

    // The data directory holds credentials and session cookies: only its owner may enter it.
    const std::wstring dataDir = documentsDir + L"vlBrowser/";
    platform::CreateDirectoryLevel(Utf8FromWide(dataDir), true);
    g_strDataDir = dataDir;

    const std::wstring downloadDir = dataDir + L"download/";
    platform::CreateDirectoryLevel(Utf8FromWide(downloadDir), false);
    g_strDownloadDir = downloadDir;

    const std::wstring tempDir = dataDir + L"temp/";
    platform::CreateDirectoryLevel(Utf8FromWide(tempDir), false);
    g_strTempDir = tempDir;

    ReadAppConfig();
    g_strDbPath = Utf8FromWide(g_strDataDir + kDatabaseName);
}
