#ifndef VORLIX_DRIVER_CONVERT_H
#define VORLIX_DRIVER_CONVERT_H
#include <vector>

#include "disk/disk_image.h"
#include "driver/job.h"
#include "image/message_log.h"
#include "shr/shr_encode.h"

// Converts the picture of `job` in its mode and writes its files (or, with
// -disk, keeps its Apple II files in *disk for the image). Messages go to
// `log`; a super hi-res search borrows threads from `budget`. True when
// every file was written; a picture that could not be read or written has
// been reported.
bool convertJob(const Job& job, MessageLog* log, ThreadBudget* budget, std::vector<DiskFile>* disk);

#endif  // VORLIX_DRIVER_CONVERT_H
