// shr/shr_encode: tests to come.
