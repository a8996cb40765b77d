// Compiled with the include roots of the ai layer only: the domain lies above it, so this
// include must not be found.
#include "domain/context.hpp"
