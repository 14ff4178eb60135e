/*
 * Holds the active window's number, 0 until something sets it.
 */
#include "core/active_form.h"

std::uint8_t ActiveFormId = 0;
