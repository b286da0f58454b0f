#pragma once
// The subcommands of vltrn-bench and vltrn-bench-gui: one line in a table each.
#include <cstring>
#include <iterator>

struct BenchJob {
    const char* name;
    int minArgc;  // argv[0] and the name included
    int (*run)(int argc, char** argv);  // argv[1] is the name
};

// What RunBenchJob answers when no line of the table fits.
inline constexpr int kNoSuchJob = -1;

template <std::size_t N>
int RunBenchJob(const BenchJob (&jobs)[N], int argc, char** argv) {
    if (argc < 2) return kNoSuchJob;
    for (const BenchJob& job : jobs)
        if (std::strcmp(argv[1], job.name) == 0 && argc >= job.minArgc) return job.run(argc, argv);
    return kNoSuchJob;
}

// Core jobs (vltrn-bench).
int BenchFileOp(int argc, char** argv);
int BenchSplit(int argc, char** argv);
int BenchCompare(int argc, char** argv);
int BenchFind(int argc, char** argv);
// Runs vltrn-bench-gui, found beside this program, with the same arguments.
int RunBenchGui(int argc, char** argv);

// Jobs with windows (vltrn-bench-gui).
int BenchView(int argc, char** argv);
int BenchTabs(int argc, char** argv);
int BenchMarkup(int argc, char** argv);
int BenchEdit(int argc, char** argv);
