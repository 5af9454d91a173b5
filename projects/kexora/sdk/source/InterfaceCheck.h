#pragma once
// What a loaded module's interface must offer before a session uses it: a slot for every call the runtime or an
// export makes. A module that leaves one null would end the host at that call; the open fails instead.
#include "projects/kexora/sdk/source/SdkInterface.h"

// The first slot that the runtime or an export calls and the interface leaves null (every slot when the interface
// has no table); -1 when all are set.
mint fg_FirstMissingSlot(CKXSdk_Interface const *_pInterface);
