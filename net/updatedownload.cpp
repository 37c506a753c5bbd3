/*
 * Downloads an upgrade package on a worker thread and leaves its path in a hand-off file, from
 * which the upgrade program is started later. The thread talks to the update window only through
 * posted messages: progress while the download runs, then one WM_UPDATE_DONE on whichever path it
 * ends. FinishUpdateSequence runs after that window has closed and relies on the hand-off file
 * alone, so the file must be complete before success is posted.
 */
#include "net/updatedownload.h"

#include "base/fileutil.h"
#include "base/log.h"
#include "base/messageids.h"
#include "base/processstate.h"
#include "base/textconv.h"
#include "net/networkclient.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "storage/logsetup.h"

std::wstring PackagePathForUrl(const std::string& packageUrl)
{
    // The query goes first, because a "/" inside it would be taken for the last path separator:
    // "setup.zip?from=a/b" must give "setup.zip", not "b". Without a "?" find returns npos and the
    // whole URL is kept.
    const std::string withoutQuery = packageUrl.substr(0, packageUrl.find('?'));
    // FileNameOfPath leaves no "/" or "\" in the name, so only these could still leave the directory.
    const std::wstring name = FileNameOfPath(WideFromUtf8(withoutQuery));
    if (name.empty() || name == L"." || name == L"..")
        return std::wstring();
    // The parts are joined as they are, so g_strDownloadDir must already end in a separator.
    return g_strDownloadDir + name;
}

std::wstring HandOffFilePath()
{
    return g_strDownloadDir + g_strUpdateFile;
}

void UpdateProgressCallback(const std::string& /*tag*/, std::int64_t context, std::int32_t percent)
{
    platform::PostMessage(static_cast<platform::WindowHandle>(context), WM_UPDATE_PROGRESS,
                          static_cast<std::uintptr_t>(percent), percent);
}

unsigned UpdateDownloadThread(platform::WindowHandle window, const std::string& packageUrl)
{
    WriteLog(UpgradeLogDir(), L"准备下载升级包");
    if (packageUrl.empty()) {
        WriteLog(UpgradeLogDir(), L"下载升级包失败，下载地址为空");
        platform::PostMessage(window, WM_UPDATE_DONE, 1, 0);
        return 0;
    }
    const std::wstring packagePath = PackagePathForUrl(packageUrl);
    if (packagePath.empty()) {
        WriteLog(UpgradeLogDir(), L"下载升级包失败，下载地址中没有可用的文件名");
        platform::PostMessage(window, WM_UPDATE_DONE, 1, 0);
        return 0;
    }

    FileDownloader downloader;
    // The window handle travels as the callback's context, and UpdateProgressCallback casts it
    // back.
    if (!downloader.Download(packagePath, UpdateProgressCallback, static_cast<std::int64_t>(window), packageUrl,
                             std::string())) {
        // A part of a package is of no use to anybody, and a full disk wants its room back.
        platform::RemoveFile(Utf8FromWide(packagePath));
        platform::PostMessage(window, WM_UPDATE_DONE, 1, 0);
        return 0;
    }

    WriteLog(UpgradeLogDir(), L"升级包下载完成，准备写update.txt文件");
    const std::wstring handOff = HandOffFilePath();
    if (FileExists(packagePath)) {
        if (!WritePrivateFile(Utf8FromWide(handOff), Utf8FromWide(packagePath))) {
            // The updater must not find a hand-off file that names only part of the path.
            platform::RemoveFile(Utf8FromWide(handOff));
            WriteLog(UpgradeLogDir(), L"升级包下载完成，写update.txt文件失败-%s", handOff);
            platform::PostMessage(window, WM_UPDATE_DONE, 1, 0);
            return 0;
        }
        WriteLog(UpgradeLogDir(), L"升级包下载完成，写update.txt文件成功-%s", handOff);
        // Posted only after the hand-off file is written, so a window that receives 0 can close
        // and let the upgrade start.
        platform::PostMessage(window, WM_UPDATE_DONE, 0, 0);
    } else {
        WriteLog(UpgradeLogDir(), L"下载升级包失败，检查到下载的压缩包文件不存在-%s", packagePath);
        platform::PostMessage(window, WM_UPDATE_DONE, 1, 0);
    }
    return 0;
}

void FinishUpdateSequence(int windowResult)
{
    WriteLog(UpgradeLogDir(), L"升级对话框已关闭，准备启动升级程序");
    // This is the window's own result, not WM_UPDATE_DONE's wParam: there 1 means failure, here 1
    // is the only value that goes on to the upgrade.
    if (windowResult != 1)
        return;
    WriteLog(UpgradeLogDir(), L"正在启动升级程序");
    const std::wstring handOff = HandOffFilePath();
    if (FileExists(handOff)) {
        const std::wstring upgrader = g_strProgramDir + g_strUpgradeExe;
        WriteLog(UpgradeLogDir(), L"正在启动升级程序，升级程序名为-%s", upgrader);
        platform::StartProgram(Utf8FromWide(upgrader));
        WriteLog(UpgradeLogDir(), L"升级程序已经启动");
    } else {
        WriteLog(UpgradeLogDir(), L"没有检查到update.txt文件，没有启动升级程序-%s", handOff);
    }
}
