#pragma once

// The GUI thread's message loop: runs until PostQuitMessage is handled; returns its exit code.
int RunMessageLoop();
// Ends RunMessageLoop (and every modal run still inside it) once the current message has been handled.
// It declares the end (DeclareEnding) at once.
void PostQuitMessage(int exitCode);
// The program has decided to end and never goes back: from here on a later start of the program finds
// this copy ending. For a step that starts another program just before the quit. Safe from any thread.
void DeclareEnding();
bool IsEnding();
