#pragma once
// The texts of the backup service program's command line.
#include "dravinkel/string/source/Str.h"

#include <cstdint>

// The help shown for a command line without an action.
NDvk::NStr::CStr fg_KXBackupService_HelpText();
// The message shown when the host's action failed: the action's own sentence, then the host's errors.
NDvk::NStr::CStr fg_KXBackupService_FailureText(std::uint32_t _Action, NDvk::NStr::CStr const &_ErrorText);
