#include "driver/driver.h"

void print_usage() {}
int vorlixMain(int, char**) { return 0; }
