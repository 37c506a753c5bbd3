#include "upgrade/upgradedlg.h"

#include "base/messageids.h"
#include "base/textutil.h"
#include "base/timing.h"
#include "platform/programdirs.h"
#include "platform/systemmessagebox.h"
#include "upgrade/packageinstaller.h"
#include "upgrade/upgradetitles.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>

CUpgradeDlg::CUpgradeDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // No close button and no window menu: the installation must not be interrupted.
    m_staticText = new QLabel(QStringLiteral("Static"), this);
    m_staticText->setObjectName(QStringLiteral("static_text"));
    m_staticText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_staticText->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(m_staticText);
    setFixedSize(366, 90);
    m_window = platform::RegisterWindow(this);
}

CUpgradeDlg::~CUpgradeDlg()
{
    platform::UnregisterWindow(m_window);
}

void CUpgradeDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bInitialised) {
        m_bInitialised = true;
        InitDialog();
    }
}

void CUpgradeDlg::InitDialog()
{
    setWindowTitle(QString::fromStdWString(kUpgradeTitle));
    m_staticText->setText(QString::fromStdWString(FormatPrintf(L"%s正在升级，请稍候......", {kUpgradeTitle})));
    raise();
    activateWindow();

    m_strProgramDir = GetProgramDir();
    m_strDataDir = GetDocumentsDir() + kDataFolderName + L"/";
    if (!m_strProgramDir.empty() && !m_strDataDir.empty()) {
        platform::SetTimer(m_window, TIMER_INSTALL, timing::TimerInterval(timing::Periods().installDelay));
        return;
    }
    platform::ShowSystemMessageBox(L"升级程序初始化失败");
    // Ending the dialog from inside its show event would leave the show half done.
    QMetaObject::invokeMethod(
        this, [this] { Finish(); }, Qt::QueuedConnection);
}

std::intptr_t CUpgradeDlg::OnWindowMessage(unsigned, std::uintptr_t, std::intptr_t)
{
    return 0;
}

void CUpgradeDlg::OnWindowTimer(unsigned id)
{
    if (id != TIMER_INSTALL)
        return;
    platform::KillTimer(m_window, TIMER_INSTALL);
    std::wstring message;
    if (InstalledByPackageManager(m_strProgramDir)) {
        // Whoever runs the updater there: the package manager alone puts new versions into its folder.
        platform::ShowSystemMessageBox(L"程序由软件包安装，不能在此升级，请联系管理员安装新版本。");
    } else if (!InstallPackage(m_strProgramDir, m_strDataDir, message)) {
        platform::ShowSystemMessageBox(message);
    }
    Finish();
}

void CUpgradeDlg::closeEvent(QCloseEvent* event)
{
    // Alt+F4 and the window menu's Close arrive as a close request.
    event->ignore();
}

void CUpgradeDlg::Finish()
{
    QDialog::done(0);
}
