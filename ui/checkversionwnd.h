#pragma once

#include "ui/framework/wndbaseex.h"

class CLabelUI;

// The please-wait window of the version gate. Its worker asks the cloud update service once and the
// window closes with the check result (VERSION_* of net/versioncheck.h), after the message that goes with
// a refusal. Deletes itself with its window.
class CCheckVersionWnd : public CWndBaseEx
{
public:
    CCheckVersionWnd();

protected:
    void InitWindow() override;
    std::intptr_t HandleCustomMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                      bool& bHandled) override;

private:
    CLabelUI* m_pTipLabel = nullptr;
};

// Runs the version check window modally on the GUI thread. True when the agent may go on to sign in
// (online, or offline when the service could not be reached); false when the program must end: a
// refused or failed check, or an upgrade, whose sequence has run by then (the updater may be started).
bool RunVersionGate();
