#pragma once

#include <string>

// The running program's directory with "/" separators and a trailing "/"; cached after the first call.
std::wstring GetProgramDir();
// The user's Documents folder with a trailing "/"; "/" alone when there is none (not cached then).
std::wstring GetDocumentsDir();
