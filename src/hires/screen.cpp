#include "hires/screen.h"

uint32_t baseaddr[SCREEN_LINES];
void initBaseAddrs() {}
