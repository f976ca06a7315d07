#include "support/apf_walk.h"
