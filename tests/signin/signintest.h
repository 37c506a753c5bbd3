#pragma once

#include "platform/windowmessages.h"
#include "tests/net/nettest.h"
#include "tests/support/peerprocess.h"

#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CControlUI;
class CEditUI;

// The ground of every sign-in window test is made once by this library's main(): the net tests' ground
// (directories under one temporary directory, app.ini trusting the CA of this process's peers) plus
// main.db with the accounts schema, the packed skin loaded, and the message box hook answering for the agent.

// The cloud peer (tests/peers/cloud_peer.py) with extra arguments; the program's cloud hosts point at it.
std::unique_ptr<PeerProcess> StartCloudPeer(std::vector<std::string> args = {});

// Rows of the accounts table: removes all, or stores one through the account store and then sets its
// time of last sign-in (seconds since 1970), which orders the list.
void ClearAccounts();
void StoreAccount(const std::string& company, const std::string& user, const std::string& password, int savepwd,
                  int autologin, long long lasttime);

// Every skinned message box of the program while a test runs: recorded, answered from the queue, then 1.
struct MessageBoxRecord
{
    platform::WindowHandle parent;
    std::wstring text;
    int type;
};
class MessageBoxes
{
public:
    static MessageBoxes& Get();
    void Reset();
    void Answer(int result) { m_answers.push_back(result); }
    const std::vector<MessageBoxRecord>& Shown() const { return m_shown; }
    std::vector<std::wstring> Texts() const;
    // Runs once, inside the next box, before it is answered (while the box's caller waits for it).
    void OnNextBox(std::function<void()> action) { m_onNext = std::move(action); }
    int Show(platform::WindowHandle parent, const std::wstring& text, int type);

private:
    std::vector<MessageBoxRecord> m_shown;
    std::deque<int> m_answers;
    std::function<void()> m_onNext;
};

// The hidden main window the login window belongs to: records what it is posted.
class ParentWindow : public platform::MessageReceiver
{
public:
    struct Message
    {
        unsigned message;
        std::uintptr_t wParam;
    };
    ParentWindow();
    ~ParentWindow() override;
    platform::WindowHandle Handle() const { return m_handle; }
    std::intptr_t OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    int Count(unsigned message) const;
    const std::vector<Message>& Messages() const { return m_messages; }
    // Called as each message arrives, before it is recorded.
    std::function<void(unsigned message)> OnMessage;

private:
    platform::WindowHandle m_handle;
    std::vector<Message> m_messages;
};

// Runs the event loop until condition holds, up to timeoutSeconds; false on time-out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutSeconds = 30);

// Steps run from inside a modal run (each action once its condition holds, in order), checked on a timer.
class UiScript
{
public:
    UiScript();
    UiScript& Then(std::function<bool()> condition, std::function<void()> action);
    int Done() const { return m_done; }
    bool Finished() const { return m_done == static_cast<int>(m_steps.size()); }

private:
    void Tick();

    std::vector<std::pair<std::function<bool()>, std::function<void()>>> m_steps;
    int m_done = 0;
    QTimer m_timer;
};

// A user's hands: left click in the middle of a control, typing into an edit, a key.
void Click(CControlUI* control);
void Type(CEditUI* edit, const std::string& text);
void PressEnter(CEditUI* edit);
void PressEnterOn(CControlUI* control);
