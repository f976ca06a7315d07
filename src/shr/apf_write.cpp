#include "shr/apf_write.h"

void colorWord(Pixel, uint8_t*) {}
void write_apf(std::FILE*, const Pixel[15][16], const Pixel[200][16], const uint8_t[200], const obuf[200]) {}
