#pragma once

#include "ui/framework/wndbaseex.h"

#include <string>

class CButtonUI;
class CLabelUI;
class CProgressUI;

// The download window of an upgrade: a progress bar with its percent label while the worker downloads
// the package and writes the hand-off file. Closes by itself with 1 when both are ready; after a failure
// it shows its close button, which closes it with 2. Deletes itself with its window.
class CUpdateWnd : public CWndBaseEx
{
public:
    explicit CUpdateWnd(const std::string& packageUrl);

protected:
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    std::intptr_t HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                      bool& bHandled) override;

private:
    const std::string m_strPackageUrl; // read by the worker; never changes after construction
    CProgressUI* m_pProgress = nullptr;
    CButtonUI* m_pCloseButton = nullptr;
    CLabelUI* m_pProgressLabel = nullptr;
};

// Runs the download window modally for g_strUpdateUrl on the GUI thread, then, when the download
// succeeded and the hand-off file is there, starts the updater (without waiting for it). The program is
// to end afterwards in either case.
void RunUpdateSequence();
