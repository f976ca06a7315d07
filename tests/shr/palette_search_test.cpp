// shr/palette_search: tests to come.
