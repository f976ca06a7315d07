#include "hires/screen.h"

uint32_t baseaddr[SCREEN_LINES];

namespace {

// Lines interleave in 128-byte blocks: the line within its group of eight
// picks a 1 KB slice, the group of eight a block in it, the third of the
// screen a 40-byte slot in the block (bytes 120..127 are unused holes).
uint32_t lineOffset(uint32_t y) {
  uint32_t lineOfEight = y % 8;
  uint32_t groupOfEight = (y / 8) % 8;
  uint32_t groupOfSixtyFour = y / 64;
  return (lineOfEight * 8 + groupOfEight) * 128 + groupOfSixtyFour * 40;
}

}  // namespace

void initBaseAddrs() {
  for (uint32_t y = 0; y < SCREEN_LINES; ++y) baseaddr[y] = lineOffset(y);
}
