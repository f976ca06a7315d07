// shr/quantize: tests to come.
