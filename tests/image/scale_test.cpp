// image/scale: tests to come.
