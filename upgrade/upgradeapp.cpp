/*
 * Runs the updater's whole life inside InitInstance: logging is connected first, then the
 * application names and the message box hook are set, and only then does the dialog run modally.
 * The hook is cleared once the dialog has ended.
 */
#include "upgrade/upgradeapp.h"

#include "base/oplog.h"
#include "platform/logfiles.h"
#include "platform/systemmessagebox.h"
#include "upgrade/upgradedlg.h"
#include "upgrade/upgradetitles.h"

#include <QMessageBox>

CUpgradeApp::CUpgradeApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool CUpgradeApp::InitInstance()
{
    // The installation's lines go to the browser's operations log, where an administrator looks first.
    const std::string logFolder = platform::OperationsLogFolder();
    // With no folder name, or one that cannot be created, no writer is set and the update still
    // goes ahead. The lambda holds its own copy of logFolder.
    if (!logFolder.empty() && platform::MakeFolderPath(logFolder, 0700))
        SetOpLogWriter([logFolder](const std::string& fileName, const std::string& line) {
            platform::AppendPrivateFile(logFolder + fileName, line);
        });
    setOrganizationName(QString::fromStdWString(kUpgradeTitle));
    setApplicationName(QString::fromStdWString(kUpgradeBoxCaption));
    platform::SetSystemMessageBoxHook([](const std::wstring& text) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdWString(kUpgradeBoxCaption), QString::fromStdWString(text),
                        QMessageBox::Ok);
        box.exec();
    });
    CUpgradeDlg dialog;
    dialog.exec();
    platform::SetSystemMessageBoxHook(nullptr);
    return false;
}
