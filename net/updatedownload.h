#pragma once

#include "platform/windowmessages.h"

#include <cstdint>
#include <string>

// The package file for a package URL: g_strDownloadDir followed by the URL's last path segment, the
// query part ("?...") left out. Empty when that name is empty, "." or "..": such a package is refused.
std::wstring PackagePathForUrl(const std::string& packageUrl);
// g_strDownloadDir + g_strUpdateFile.
std::wstring HandOffFilePath();

// FileDownloader's progress callback for the update window: posts WM_UPDATE_PROGRESS (percent, percent)
// to the window whose handle is the context.
void UpdateProgressCallback(const std::string& tag, std::int64_t context, std::int32_t percent);

// Worker thread procedure of the update window: downloads the package into the download directory,
// writes the hand-off file (the package path in UTF-8, nothing else) and posts WM_UPDATE_DONE with 0,
// or with 1 on any failure. Every step is logged in g_strProgramDir. Returns 0.
unsigned UpdateDownloadThread(platform::WindowHandle window, const std::string& packageUrl);

// The steps of the upgrade sequence after the update window closed with windowResult: the log lines,
// and, for result 1 with the hand-off file present, starting g_strProgramDir + g_strUpgradeExe without
// waiting for it.
void FinishUpdateSequence(int windowResult);
