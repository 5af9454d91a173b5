/*
 * Asks Windows whether the process's token is granted the requested rights on a path: the file's
 * security descriptor is read, the token is duplicated as an impersonation token, and AccessCheck
 * compares the two.
 */
#include "projects/kexora/sdk/source/FileAccess.h"

#include <windows.h>

#include <vector>

namespace NDvk::NSys::NFile
{
	std::uint32_t fg_CheckFileAccess(NStr::CStr const &_Path, std::uint32_t _Rights)
	{
		NStr::CWStr Path(_Path);
		std::wstring WindowsPath(Path.f_GetStr());
		for (auto &Char : WindowsPath)
		{
			if (Char == L'/')
				Char = L'\\';
		}
		SECURITY_INFORMATION const Info = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
		DWORD Needed = 0;
		// The first call, without a buffer, only learns the descriptor's size; its expected
		// failure is ERROR_INSUFFICIENT_BUFFER, a missing file or path answers 2 and any other
		// error answers 0.
		if (!GetFileSecurityW(WindowsPath.c_str(), Info, nullptr, 0, &Needed))
		{
			DWORD Error = GetLastError();
			if (Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND)
				return 2;
			if (Error != ERROR_INSUFFICIENT_BUFFER)
				return 0;
		}
		// At least one byte, so data() is not null if the size came back 0.
		std::vector<std::uint8_t> Descriptor(Needed ? Needed : 1);
		if (!GetFileSecurityW(WindowsPath.c_str(), Info, Descriptor.data(), DWORD(Descriptor.size()), &Needed))
			return 0;

		HANDLE hToken = nullptr;
		if (!OpenProcessToken(GetCurrentProcess(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ, &hToken))
			return 0;
		HANDLE hImpersonation = nullptr;
		// AccessCheck requires an impersonation token, not the primary token of the process.
		if (!DuplicateToken(hToken, SecurityImpersonation, &hImpersonation))
		{
			CloseHandle(hToken);
			return 0;
		}
		DWORD Access = 0;
		if (_Rights & 1)
			Access |= GENERIC_READ;
		if (_Rights & 2)
			Access |= GENERIC_WRITE;
		if (_Rights & 4)
			Access |= GENERIC_EXECUTE;
		GENERIC_MAPPING Mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
		// Generic bits are turned into file rights first; _Rights 3, for example, asks for
		// FILE_GENERIC_READ and FILE_GENERIC_WRITE together.
		MapGenericMask(&Access, &Mapping);
		PRIVILEGE_SET Privileges = {};
		DWORD PrivilegesSize = sizeof(Privileges);
		DWORD Granted = 0;
		BOOL bStatus = FALSE;
		BOOL bChecked = AccessCheck(Descriptor.data(), hImpersonation, Access, &Mapping, &Privileges, &PrivilegesSize, &Granted, &bStatus);
		CloseHandle(hImpersonation);
		CloseHandle(hToken);
		// The answer is 1 only when the check ran and every requested right was granted.
		return bChecked && bStatus ? 1 : 0;
	}
}
