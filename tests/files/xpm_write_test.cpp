// files/xpm_write: tests to come.
