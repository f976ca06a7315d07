#ifndef VORLIX_HIRES_SCREEN_H
#define VORLIX_HIRES_SCREEN_H
#include <cstdint>

constexpr uint32_t HGR_SCREEN_BYTES = 8192;
constexpr uint32_t DHGR_SCREEN_BYTES = 16384;
constexpr int SCREEN_LINES = 192;

// Offset of the first byte of each of the 192 hi-res lines in an 8 KB page.
extern uint32_t baseaddr[SCREEN_LINES];

// Fills baseaddr. Called once at start-up.
void initBaseAddrs();

#endif  // VORLIX_HIRES_SCREEN_H
