#pragma once

// The GUI thread's message loop: runs until PostQuitMessage is handled; returns its exit code.
int RunMessageLoop();
// Ends RunMessageLoop (and every modal run still inside it) once the current message has been handled.
void PostQuitMessage(int exitCode);
