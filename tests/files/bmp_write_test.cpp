// files/bmp_write: tests to come.
