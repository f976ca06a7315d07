// hires/hgr: tests to come.
