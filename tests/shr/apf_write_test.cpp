// shr/apf_write: tests to come.
