// files/png_read: tests to come.
