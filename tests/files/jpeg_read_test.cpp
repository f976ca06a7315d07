// files/jpeg_read: tests to come.
