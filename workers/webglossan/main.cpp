// webglossan: one request to the user's term server per run, a term search
// or a connection check; the result goes to the main window over the local
// channel.
#include "WorkerFrame.h"
#include "uDict_web.h"

int main(int argc, char *argv[])
{
    TWebdictLibCenter center;
    return WorkerMain(argc, argv, center);
}
