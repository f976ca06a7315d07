// hires/dhgr: tests to come.
