#ifndef VORLIX_DRIVER_DRIVER_H
#define VORLIX_DRIVER_DRIVER_H

// Target modes; only HGR, DHGR, GS320 (3200 colours) and SHR16 (the standard
// screen, 16 palettes) can be selected.
enum GRType {
  HGR = 0, DHGR = 1, GR = 2, DGR = 3, GS640 = 4, GS320 = 5, GS800C = 6, GS3200C = 7, SHR16 = 8
};
// The command-line walker's state: a word is an option or file, or the value
// of the option before it.
enum ArgState { BASE = 0, QUAL = 1, JOBS = 2, OUTDIR = 3, SEED = 4, PAL = 5, MAXPIX = 6,
                LOOKAHEAD = 7 };

// Writes the usage text to standard output.
void print_usage();

// Runs the converter over the words argv[1..argc-1]. Returns the exit status:
// 1 when a picture could not be converted, an output file not written or an
// option value was wrong, else 0.
int vorlixMain(int argc, char** argv);

#endif  // VORLIX_DRIVER_DRIVER_H
