#pragma once
// The framework time as an argument of the "{}" engine (3 fraction digits, 15 with the code TF, laid out like a
// text). The argument kind lives with the time's text forms; this header stays for the places that include it.
#include "dravinkel/time/source/TimeFormat.h"
