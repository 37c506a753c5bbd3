#include "app/lumacapp.h"
#include "browser/browserengine.h"

int main(int argc, char** argv)
{
    // The engine's flags and the qlt scheme must be in place before the application object exists.
    PrepareBrowserEngine();
    CLumacApp app(argc, argv);
    app.InitInstance();
    return 0;
}
