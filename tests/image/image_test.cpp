// image/image: tests to come.
