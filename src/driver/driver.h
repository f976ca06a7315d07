#ifndef VORLIX_DRIVER_DRIVER_H
#define VORLIX_DRIVER_DRIVER_H

// Target modes; only HGR, DHGR, GR (lo-res), DGR (double lo-res), GS320
// (3200 colours), SHR16 (the standard screen, 16 palettes) and GS640 (the
// standard screen in 640 mode) can be selected.
enum GRType {
  HGR = 0, DHGR = 1, GR = 2, DGR = 3, GS640 = 4, GS320 = 5, GS800C = 6, GS3200C = 7, SHR16 = 8
};

// Runs the converter over the words argv[1..argc-1]. Returns the exit status:
// 1 when a picture could not be converted, an output file not written, an
// option value was wrong or standard output could not be written (said on
// standard error), else 0.
int vorlixMain(int argc, char** argv);

#endif  // VORLIX_DRIVER_DRIVER_H
