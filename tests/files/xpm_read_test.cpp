// files/xpm_read: tests to come.
