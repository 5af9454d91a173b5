/*
 * Tells whether the current process may read, write or execute a path by asking Windows. It
 * fetches the path's owner, group and access list, duplicates the process token as an
 * impersonation token and runs AccessCheck with the requested rights mapped to file rights. Every
 * outcome is returned as a code; nothing throws, and the guards close the token handles on each
 * return.
 */
#include "dravinkel/file/source/platform/FileAccess.h"
#include "dravinkel/file/source/WindowsPath.h"

#include <windows.h>

#include <vector>

namespace NDvk::NSys::NFile
{
	namespace
	{
		// Closes a handle at the end of its scope.
		struct CHandleGuard
		{
			HANDLE m_hHandle = nullptr;
			~CHandleGuard()
			{
				if (m_hHandle)
					CloseHandle(m_hHandle);
			}
		};
	}

	std::uint32_t fg_CheckFileAccess(NStr::CStr const &_Path, std::uint32_t _Rights)
	{
		auto WindowsPath = fg_ConvertToWindowsPath(_Path);
		SECURITY_INFORMATION const Wanted = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
		// Starts with 256 bytes and grows to the size Windows reports. A report no larger than the
		// buffer ends the loop with 0, so the loop cannot spin forever.
		std::vector<std::uint8_t> Descriptor(256);
		for (;;)
		{
			DWORD Needed = 0;
			if (GetFileSecurityW(WindowsPath.f_GetStr(), Wanted, Descriptor.data(), DWORD(Descriptor.size()), &Needed))
				break;
			DWORD Error = GetLastError();
			if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND)
				return 2;
			if (Error != ERROR_INSUFFICIENT_BUFFER || Needed <= Descriptor.size())
				return 0;
			Descriptor.resize(Needed);
		}

		CHandleGuard Token;
		if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ, &Token.m_hHandle))
			return 0;
		CHandleGuard Impersonation;
		// AccessCheck needs an impersonation token, and the primary process token is not one, so a
		// duplicate is made at impersonation level.
		if (!DuplicateToken(Token.m_hHandle, SecurityImpersonation, &Impersonation.m_hHandle))
			return 0;

		// Example: _Rights 3 gives GENERIC_READ | GENERIC_WRITE, which MapGenericMask turns into
		// FILE_GENERIC_READ | FILE_GENERIC_WRITE through the mapping below.
		DWORD Access = ((_Rights & 1) ? GENERIC_READ : 0) | ((_Rights & 2) ? GENERIC_WRITE : 0) | ((_Rights & 4) ? GENERIC_EXECUTE : 0);
		GENERIC_MAPPING Mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
		MapGenericMask(&Access, &Mapping);
		PRIVILEGE_SET Privileges = {};
		DWORD PrivilegesSize = sizeof(Privileges);
		DWORD Granted = 0;
		BOOL bGranted = FALSE;
		if (!AccessCheck(Descriptor.data(), Impersonation.m_hHandle, Access, &Mapping, &Privileges, &PrivilegesSize, &Granted, &bGranted))
			return 0;
		return bGranted ? 1 : 0;
	}
}
