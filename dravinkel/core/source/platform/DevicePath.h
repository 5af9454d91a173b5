#pragma once
// NT device paths of drive paths, for symbolic links to volumes.
#include "dravinkel/string/source/Str.h"

namespace NMSVCRuntime
{
	// The framework path with its drive replaced by the drive's NT device (QueryDosDeviceW, for example
	// "\Device\HarddiskVolume3") and every "/" turned into a backslash. Throws CException when the system cannot
	// name the device.
	NDvk::NStr::CStr fg_ConvertToDevicePath(NDvk::NStr::CStr const &_Path);
}
