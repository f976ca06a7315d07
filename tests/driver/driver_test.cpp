// driver/driver: tests to come.
