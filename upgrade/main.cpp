/*
 * Enters the event loop only if InitInstance returns true; otherwise exits with 0.
 */
#include "upgrade/upgradeapp.h"

int main(int argc, char** argv)
{
    CUpgradeApp app(argc, argv);
    return app.InitInstance() ? app.exec() : 0;
}
