#pragma once
// The system calls through which the file layer puts bytes on a volume, behind a small interface: a test can make
// them meet a full disk, which no volume of a test machine offers at will, and still see the layer's own answer to
// it. The system's calls serve unless a test puts its own in place.
#include <windows.h>

namespace NDvk::NSys::NFile
{
	class ICFileWriteCalls
	{
	public:
		// Each is the system call of the same name, with its result and last error; _pPath is the file's Windows path.
		virtual BOOL f_WriteFile(wchar_t const *_pPath, HANDLE _hFile, void const *_pData, DWORD _Count, DWORD *o_pWritten);
		virtual BOOL f_CopyFileEx(wchar_t const *_pSource, wchar_t const *_pDestination, LPPROGRESS_ROUTINE _fProgress, void *_pContext, DWORD _Flags);

	protected:
		~ICFileWriteCalls() = default;
	};

	// The calls in use: the system's unless a test has put others in place.
	ICFileWriteCalls &fg_FileWriteCalls();
	// Puts _pCalls in place for the whole process (null: the system's again) and answers the ones before. For tests:
	// the object must outlive its use, and it is called from every thread that writes.
	ICFileWriteCalls *fg_SetFileWriteCalls(ICFileWriteCalls *_pCalls);
}
