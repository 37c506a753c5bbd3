#pragma once

// Errors in browser/: start-up returns false when the engine cannot start; a page that fails shows the
// error page in the browser itself. Nothing throws.

#include "browser/dialsink.h"

#include <functional>
#include <string>

class QObject;
class QWebEngineProfile;

// Registers the "qlt" scheme and gives the engine its command-line flags (sandbox off as root, navigation
// flooding protection off, web security off, engine log off, engine texts in zh-CN). Must run before the
// QApplication exists.
void PrepareBrowserEngine();

// Starts the back office's profile: storage and cache in baseDir + "qlt-web-cach" (created now, one level),
// accept language "zh-CN", pages may not open windows by script, "qlt:" requests go to dial.
// Runs once on the GUI thread after the QApplication exists. False when the engine cannot start.
bool InitBrowserEngine(const std::wstring& baseDir, DialSink dial);

// What InitBrowserEngine checks before it starts anything: a QApplication, the "qlt" scheme registered
// before it, and the engine's helper process on disk. False when the engine cannot start.
bool CanStartBrowserEngine();

// The program's start of the engine, off the way to its first window: the arguments of InitBrowserEngine
// are kept now, and the engine starts at the first StartDeferredBrowserEngine. The program calls that
// while the version check waits; every use of the engine that needs it started calls it too.
void DeferBrowserEngineStart(const std::wstring& baseDir, DialSink dial);
// Starts the engine kept by DeferBrowserEngineStart, once. True when the engine runs (started now or
// before); false when it could not start (it is not tried again) or no start was kept.
bool StartDeferredBrowserEngine();
// Runs action on the GUI thread once the engine has started: at once when it runs, else at the end of a
// successful start. Dropped when owner is destroyed first, or at ShutdownBrowserEngine.
void WhenBrowserEngineStarted(QObject* owner, std::function<void()> action);

// The profile every browser of the program uses; null before InitBrowserEngine succeeded.
QWebEngineProfile* BrowserProfile();

// Deletes the profile. Every page and view must be gone before, and the QApplication must still exist.
void ShutdownBrowserEngine();

// The cache directory InitBrowserEngine forms from baseDir: the text as formed (for creating it) and the
// one the engine is given (every backslash turned into "/").
std::wstring BrowserCacheDirectory(const std::wstring& baseDir);
std::wstring EngineCacheDirectory(const std::wstring& baseDir);
