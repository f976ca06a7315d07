#include "support/png_fixture.h"
