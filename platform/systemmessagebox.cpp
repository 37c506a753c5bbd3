/*
 * One mutex-guarded hook, shared by all threads, decides where message text goes.
 */
#include "platform/systemmessagebox.h"

#include "base/textconv.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex g_hookMutex;
SystemMessageBoxHook g_hook;

} // namespace

void SetSystemMessageBoxHook(SystemMessageBoxHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void ShowSystemMessageBox(const std::wstring& text)
{
    // The copy is called after unlocking, so a hook may itself set a hook or show a message
    // without deadlocking on g_hookMutex.
    SystemMessageBoxHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(text);
    else
        std::fprintf(stderr, "%s\n", Utf8FromWide(text).c_str());
}

} // namespace platform
