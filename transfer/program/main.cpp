// The transfer program: an icon in the notification area that runs the transfer job.
#include "transfer/CVessikonApp.h"

#include <cstdio>

int main(int argc, char** argv)
{
    CVessikonApp app(argc, argv);
    if (!app.InitInstance()) return app.StartFailure(); // 0: another transfer program runs, end quietly
    std::printf("ready\n");
    std::fflush(stdout);
    app.exec();
    return app.ExitInstance();
}
