#include "upgrade/upgradeapp.h"

#include "platform/systemmessagebox.h"
#include "upgrade/upgradedlg.h"
#include "upgrade/upgradetitles.h"

#include <QMessageBox>

CUpgradeApp::CUpgradeApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool CUpgradeApp::InitInstance()
{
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
