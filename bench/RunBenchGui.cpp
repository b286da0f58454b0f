// vltrn-bench hands the jobs that need windows to vltrn-bench-gui, so that scripts keep
// calling one program while the core jobs never load the widget libraries.
#include "BenchJobs.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <string>

#include <unistd.h>

int RunBenchGui(int argc, char** argv) {
    (void)argc;
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("vltrn-bench: /proc/self/exe");
        return 2;
    }
    std::string gui(self, std::size_t(n));
    gui.erase(gui.find_last_of('/') + 1);
    gui += "vltrn-bench-gui";
    ::execv(gui.c_str(), argv);
    std::fprintf(stderr, "vltrn-bench: cannot run %s: %s\n", gui.c_str(), std::strerror(errno));
    return 2;
}
