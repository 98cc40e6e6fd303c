// What an MQL5 include file sees when compiled as C++ outside a program: the types,
// constants and the functions that need no terminal.
#pragma once

#include "mql5_constants.h"
#include "mql5_datetime.h"
#include "mql5_functions.h"
#include "mql5_string.h"
