// The simulated camera's device models may not reach the world around them.
#include "sim/world.h"
