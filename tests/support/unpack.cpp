#include "support/unpack.h"
