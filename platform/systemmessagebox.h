#pragma once

#include <functional>
#include <string>

namespace platform {

// The platform's standard message box with an OK button. The core calls ShowSystemMessageBox; the program
// points the hook at its message box, and tests at a recorder. Without a hook the text goes to stderr.
using SystemMessageBoxHook = std::function<void(const std::wstring& text)>;

void SetSystemMessageBoxHook(SystemMessageBoxHook hook);
void ShowSystemMessageBox(const std::wstring& text);

} // namespace platform
