#include "dravinkel/core/source/platform/DevicePath.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NMSVCRuntime
{
	using namespace NDvk;

	NStr::CStr fg_ConvertToDevicePath(NStr::CStr const &_Path)
	{
		auto fThrow = [](DWORD _Error) {
			DvkThrowFunction(NException::CException, "NMSVCRuntime::fg_ConvertToDevicePath",
				NStr::fg_Format("In sandbox QueryDosDevice failed: {}", NSys::fg_GetWindowsErrorText(_Error)));
		};
		NStr::CStr Drive = NFile::CFile::fs_GetRoot(_Path);
		// A path without a drive has no device: asked for an empty name the system would answer with the root of
		// its device names, and the result would name nothing.
		if (Drive.f_IsEmpty())
			fThrow(ERROR_INVALID_DRIVE);
		NStr::CWStr WideDrive = NSys::fg_ToWide(Drive);
		NStr::CWStrNonTracked Device;
		DWORD Size = 256;
		for (;;)
		{
			wchar_t *pBuffer = Device.f_GetWriteBuffer(Size);
			DWORD Length = QueryDosDeviceW(WideDrive.f_GetStr(), pBuffer, Size);
			if (Length)
			{
				// The first of the zero-separated names.
				Device.fp_FinishWrite(NStr::fg_TextLen(pBuffer));
				break;
			}
			DWORD Error = GetLastError();
			pBuffer[0] = 0;
			if (Error != ERROR_INSUFFICIENT_BUFFER)
				fThrow(Error);
			Size *= 2;
		}
		// Only the leading drive is replaced; paths in this system hold it once.
		NStr::CStr Result = NSys::fg_ConvertStr<NStr::CStr>(Device);
		Result.f_AddStr(_Path.f_GetStr() + Drive.f_GetLen());
		char *pChars = Result.f_GetWriteBuffer(0);
		for (char *pChar = pChars; *pChar; ++pChar)
		{
			if (*pChar == '/')
				*pChar = '\\';
		}
		return Result;
	}
}
