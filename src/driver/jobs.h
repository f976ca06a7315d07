#ifndef VORLIX_DRIVER_JOBS_H
#define VORLIX_DRIVER_JOBS_H
#include <vector>

#include "driver/job.h"

// Prepares the jobs for running side by side: a job writing the same files
// as an earlier one waits for it (Job::after), and a -naps screen name that
// an earlier picture of another name writes refuses the later picture
// (Job::clash).
void scheduleJobs(std::vector<Job>& jobs);

// Converts the jobs on `workers` threads (0: one per core; never more than
// there are jobs), each picture's messages printed as one block in
// command-line order (its Job::note on standard error first), then writes
// the -disk images. True when every picture
// was converted and every file and image written.
bool runJobs(const std::vector<Job>& jobs, long workers);

#endif  // VORLIX_DRIVER_JOBS_H
