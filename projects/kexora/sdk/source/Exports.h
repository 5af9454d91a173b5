#pragma once
// The exported C functions of the SDK library, as hosts see them (QVTSdk.h): the definitions are compiled against
// these declarations. The forwarders hand their arguments unchanged to their slot of the implementation interface
// and answer 38 when the handle gives none. No C++ exception leaves any export: one thrown inside answers 12 (38
// while acquiring the interface, 37 while setting up the pool, null from the opens).
#include "projects/kexora/sdk/include/QVTSdk.h"
#include "projects/kexora/sdk/source/SdkInterface.h"
