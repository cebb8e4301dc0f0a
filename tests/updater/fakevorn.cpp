// Stands in for the main program in updater tests: its /proc/PID/exe is the
// copy in a program folder. It notes each start (with its arguments) and an
// orderly end on SIGTERM in files beside itself, then runs until ended (60 s
// at most). FAKEVORN_IGNORE_TERM=1 makes it ignore SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string g_folder;

static void Note(const char *file, const std::string &text)
{
    std::FILE *f = std::fopen((g_folder + file).c_str(), "a");
    if (f) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

static void OnTerm(int)
{
    Note("vorn-ended.txt", "terminated\n");
    _exit(0);
}

int main(int argc, char **argv)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return 2;
    exe[n] = 0;
    g_folder = exe;
    g_folder = g_folder.substr(0, g_folder.rfind('/') + 1);
    std::string line = "started " + std::to_string(getpid());
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    Note("vorn-started.txt", line + "\n");
    const char *ignore = std::getenv("FAKEVORN_IGNORE_TERM");
    std::signal(SIGTERM, ignore && ignore[0] == '1' ? SIG_IGN : OnTerm);
    for (int i = 0; i < 600; ++i)
        usleep(100000);
    return 0;
}
