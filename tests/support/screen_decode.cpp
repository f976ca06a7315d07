#include "support/screen_decode.h"
