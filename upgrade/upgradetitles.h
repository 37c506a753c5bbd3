#pragma once

#include <string>

// The updater's own fixed texts.
inline const std::wstring kUpgradeTitle = L"VelorQuillet浏览器升级程序";
// The caption of the updater's message boxes.
inline const std::wstring kUpgradeBoxCaption = L"VelorQuillet浏览器-正在升级中...";
// The browser's data folder below the Documents folder.
inline const std::wstring kDataFolderName = L"vlBrowser";
