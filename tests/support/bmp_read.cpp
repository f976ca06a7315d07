#include "support/bmp_read.h"
