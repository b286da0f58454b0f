// The bench jobs that need windows, offscreen; vltrn-bench runs this program for them
// (see the head comments of ViewBench.cpp, TabsBench.cpp, MarkupBench.cpp, EditBench.cpp).
// Usage: vltrn-bench-gui view [-s | -i | -f | -c N] FOLDER | tabs FOLDER | markup N [PNG]
//        | edit-load FILE | edit-save FILE
#include "BenchJobs.h"

#include <cstdio>

int main(int argc, char* argv[]) {
    static const BenchJob jobs[] = {
        {"view", 3, BenchView},
        {"tabs", 2, BenchTabs},
        {"markup", 3, BenchMarkup},
        {"edit-load", 2, BenchEdit},
        {"edit-save", 2, BenchEdit},
    };
    const int rc = RunBenchJob(jobs, argc, argv);
    if (rc != kNoSuchJob) return rc;
    std::fprintf(stderr, "usage: vltrn-bench-gui view [-s | -i | -f | -c N] FOLDER | tabs FOLDER | markup N [PNG] | edit-load|edit-save FILE\n");
    return 2;
}
