#ifndef VORLIX_TESTS_SUPPORT_SHR_REFERENCE_H
#define VORLIX_TESTS_SUPPORT_SHR_REFERENCE_H
// A third party's reading of super hi-res lines, written from the public
// notes of CiderPress II (FileConv/Gfx/SuperHiRes-notes.md, after the Apple
// IIgs Hardware Reference, chapter 4): the SCB's bit 7 selects 640 mode,
// bit 5 fill mode, bits 0-3 the palette; a 640-mode byte's pixels 0..3
// (bits 7-6 first) index palette entries 8-11, 12-15, 0-3 and 4-7; in fill
// mode a 0 repeats the last colour index drawn (0 before any); output lines
// are 640 wide, a 320-mode pixel doubled. Independent of src/display.
#include <cstdint>
#include <vector>

// The palette indices (0..15) of one 160-byte line's 640 output columns.
std::vector<uint8_t> referenceShrLineIndices(const uint8_t* line, uint8_t scb);

#endif  // VORLIX_TESTS_SUPPORT_SHR_REFERENCE_H
