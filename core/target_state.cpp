#include "core/target_state.h"

bool Target64Bit = false;
