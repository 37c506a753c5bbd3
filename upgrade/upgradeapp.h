#pragma once

#include <QApplication>

// The updater's application object: its whole life is one run of the please-wait dialog.
class CUpgradeApp : public QApplication
{
public:
    CUpgradeApp(int& argc, char** argv);

    // Runs the dialog modally; false, as there is nothing left to run after it.
    bool InitInstance();
};
