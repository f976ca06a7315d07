#include "driver/driver.h"
#include "files/out_file.h"

int main(int argc, char** argv) {
  outInstallSignalCleanup();  // an interrupted run leaves no temporary file
  return vorlixMain(argc, argv);
}
