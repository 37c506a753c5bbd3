#pragma once

#include "base/processstate.h"
#include "platform/windowmessages.h"

#include <memory>
#include <string>

// The login window's members that the sign-in reads and writes. The login window holds them through a
// shared_ptr and gives the worker its own reference, so they stay valid for as long as the worker runs,
// even when the window has gone meanwhile. The window must not change the inputs while a sign-in runs,
// and reads m_strError and m_session only after WM_SIGNIN_DONE has arrived. The worker never touches
// SessionInfo: a sign-in that finishes after its window went (the agent closed it) changes nothing that
// the main window reads.
struct SLoginMembers
{
    platform::WindowHandle window = platform::kNoWindow; // receives WM_SIGNIN_DONE
    std::wstring m_strCompanyId;                         // trimmed, non-empty
    std::wstring m_strLoginName;                         // trimmed, non-empty
    std::wstring m_strPassword;                          // trimmed, non-empty
    bool m_bSavePwd = false;
    bool m_bAutoLogin = false;
    std::wstring m_strError; // written by the sign-in before it posts failure
    SSessionInfo m_session;  // written by the sign-in before it posts success; phone and fenji stay empty
};

// "https://<cloud host>/mcall/callcenter/call"; the test host when g_bDebug is set.
std::string CloudSignInUrl();
// MD5 of the UTF-8 password as 32 lower-case hexadecimal digits.
std::string PasswordDigest(const std::string& utf8Password);

// Worker thread procedure of a network sign-in (cloud, then the call centre's LAN server when the cloud
// says so). Fills m_session and stores the account on success; posts exactly one WM_SIGNIN_DONE to
// login->window: wParam 0 signed in, 1 failed with the text in m_strError. Returns 0.
unsigned SignInThread(const std::shared_ptr<SLoginMembers>& login);

// Sign-in from the per-user settings file, on the login window's thread. True: m_session is filled
// and WM_SIGNIN_DONE (0) has been posted. False: no such file; the caller shows the refusal.
bool OfflineSignIn(SLoginMembers& login);

// On the login window's thread, when its WM_SIGNIN_DONE 0 has arrived: the signed-in session becomes
// SessionInfo, whose phone and fenji (the back-office sign-in's) stay as they are.
void AcceptSignIn(const SLoginMembers& login);
