#pragma once
// The service control manager calls the host's install and remove make, behind a small interface: a test can make one
// of them fail, or see what was passed, where the system's manager offers no way to. The default makes the calls.
#include <windows.h>

namespace NDvk::NService
{
	class ICServiceControlCalls
	{
	public:
		// Each is the system call of the same name, with its result and last error.
		virtual SC_HANDLE f_OpenService(SC_HANDLE _hManager, wchar_t const *_pName, DWORD _Access);
		virtual BOOL f_DeleteService(SC_HANDLE _hService);
		virtual BOOL f_ChangeServiceConfig2(SC_HANDLE _hService, DWORD _InfoLevel, void *_pInfo);

	protected:
		~ICServiceControlCalls() = default;
	};

	// The system's calls.
	ICServiceControlCalls &fg_SystemServiceControlCalls();
}
