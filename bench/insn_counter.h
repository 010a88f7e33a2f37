// Instructions executed in user space by the benchmark's own thread.
//
// In process they come from the kernel's performance counter for retired
// instructions (perf_event_open, user space only). Where the kernel offers no
// such counter (a virtual machine without one, a strict perf_event_paranoid),
// bench/report.py runs the program again under callgrind: a counted region
// then zeroes callgrind's statistics where it starts and dumps them, labelled
// with its name and iteration count, where it stops, and the report reads
// the dumps.
#pragma once

#include <stdint.h>

#include <string>

// Whether stop() below returns counts (false: none, or counted by callgrind).
bool instructions_counted_in_process();

class CountedRegion {
public:
    explicit CountedRegion(std::string label);
    // Instructions per iteration since construction; negative when they are
    // not known in this process.
    double stop(int64_t iterations);

private:
    std::string label_;
    uint64_t start_ = 0;
};
