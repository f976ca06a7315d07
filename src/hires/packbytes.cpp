#include "hires/packbytes.h"

int initobuf(obuf*) { return 0; }
int ckobuf(obuf*, int) { return 0; }
obuf* packBytes(const void*, uint32_t) { return nullptr; }
