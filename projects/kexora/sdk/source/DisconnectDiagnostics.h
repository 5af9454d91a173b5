#pragma once
// Shows every disconnect reason of a server connection in a message box, when the environment variable
// "DAVODADIREVEVAVEZEVEZO" is exactly "1" (read once per process).
#include "dravinkel/string/source/Str.h"

// Whether an environment value switches the diagnostics on.
bool fg_DisconnectDiagnosticsValueIsOn(wchar_t const *_pValue);
// The process's switch, read on the first call.
bool fg_DisconnectDiagnosticsEnabled();
// With the diagnostics on, shows the rendered reason (caption "Disconnect reason") and returns once the user
// closed the box; does nothing otherwise. The box runs on a thread of its own unless the caller holds the loader
// lock.
void fg_ShowDisconnectReason(NDvk::NStr::CStr const &_ReasonText);
