#include "driver/driver.h"
#include "files/out_file.h"

int main(int argc, char** argv) {
  outGuardStandardDescriptors();  // no output file may take descriptor 0, 1 or 2
  outInstallSignalCleanup();      // an interrupted run leaves no temporary file
  return vorlixMain(argc, argv);
}
