// files/out_file: tests to come.
