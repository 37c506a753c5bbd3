#include "app/commandline.h"
#include "app/lumacapp.h"
#include "browser/browserengine.h"

#include <iostream>

int main(int argc, char** argv)
{
    // Before anything that needs a display.
    if (const int status = HandleCommandLine(argc, argv, std::cout, std::cerr); status >= 0)
        return status;
    // The engine's flags and the qlt scheme must be in place before the application object exists.
    PrepareBrowserEngine();
    CLumacApp app(argc, argv);
    app.InitInstance();
    return 0;
}
