// hires/packbytes: tests to come.
