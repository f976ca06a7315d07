// hires/dither: tests to come.
