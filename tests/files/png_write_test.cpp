// files/png_write: tests to come.
