#pragma once

#include <QApplication>

#include <string>

// The program's application object. InitInstance runs the whole life of the process: start-up, the
// event loop while a window runs, and the shutdown in its fixed order.
class CLumacApp : public QApplication
{
public:
    CLumacApp(int& argc, char** argv);

    // Always false, as the program's exit path does not depend on it.
    bool InitInstance();

private:
    // A tel:, callto: or sip: URL of the command line: another program asks to dial it.
    std::string m_strDialUrl;
};
