// hires/screen: tests to come.
