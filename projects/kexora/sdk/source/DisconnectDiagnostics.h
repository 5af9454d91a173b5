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
// lock or the framework's start-up has not finished.
void fg_ShowDisconnectReason(NDvk::NStr::CStr const &_ReasonText);

// What shows the box (text, caption); null puts the system's message box back.
using FKXSDK_ShowMessageBox = void (*)(wchar_t const *_pText, wchar_t const *_pCaption);
void fg_SetDisconnectMessageBox(FKXSDK_ShowMessageBox _fShow);
