#pragma once

#include "ui/framework/wndbaseex.h"

#include <functional>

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
    void RunWaitWork();
    void OnCheckDone(std::uintptr_t result);

    CLabelUI* m_pTipLabel = nullptr;
    // The wait work runs: a result that comes meanwhile (a box of the work lets messages in) waits for it.
    bool m_bWorking = false;
    bool m_bHasHeldResult = false;
    std::uintptr_t m_nHeldResult = 0;
};

// Work for the GUI thread while the version check waits before it asks, off the way to the login window:
// the program starts its browser engine there. Given once; it runs once, in the first version window,
// right after that window has first been painted. When it returns false the gate ends as a refusal (the
// program ends), whatever the check answers; the work tells the agent why itself.
void SetVersionCheckWaitWork(std::function<bool()> work);

// Runs the version check window modally on the GUI thread. True when the agent may go on to sign in
// (online, or offline when the service could not be reached); false when the program must end: a
// refused or failed check, or an upgrade, whose sequence has run by then (the updater may be started).
bool RunVersionGate();
