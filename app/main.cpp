#include "app/lumacapp.h"

int main(int argc, char** argv)
{
    CLumacApp app(argc, argv);
    app.InitInstance();
    return 0;
}
