#pragma once
// The texts of the backup service program's command line.
#include "dravinkel/string/source/Str.h"

#include <cstdint>

// The help shown for a command line without an action; an argument that was not understood (non-empty) is named in a
// sentence before the list.
NDvk::NStr::CStr fg_KXBackupService_HelpText(NDvk::NStr::CStr const &_NotUnderstood = NDvk::NStr::CStr());
// The message shown when the host's action failed: the action's own sentence, then the host's errors.
NDvk::NStr::CStr fg_KXBackupService_FailureText(std::uint32_t _Action, NDvk::NStr::CStr const &_ErrorText);
