#pragma once

#include "platform/windowmessages.h"

#include <QDialog>
#include <string>

class QLabel;

// The updater's please-wait dialog. Half a second after it is shown it runs the installation on its own
// thread, reports a failure through the system message box, and finishes. The agent cannot close it:
// Enter, Esc, Alt+F4 and the window menu have no effect.
class CUpgradeDlg : public QDialog, public platform::MessageReceiver
{
public:
    explicit CUpgradeDlg(QWidget* parent = nullptr);
    ~CUpgradeDlg() override;

    // Enter and Esc end up here; neither may end the dialog.
    void accept() override {}
    void reject() override {}

    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnWindowTimer(unsigned id) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void InitDialog();
    void Finish();

    QLabel* m_staticText = nullptr;
    std::wstring m_strProgramDir;
    std::wstring m_strDataDir;
    platform::WindowHandle m_window = platform::kNoWindow;
    bool m_bInitialised = false;
};
