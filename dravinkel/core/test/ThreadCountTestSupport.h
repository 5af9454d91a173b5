#pragma once
// The number of threads this process has now (-1 when the system gives no snapshot).
#include <windows.h>
#include <tlhelp32.h>

namespace NThreadCountTest
{
	inline long long fg_CountProcessThreads()
	{
		HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
		if (hSnapshot == INVALID_HANDLE_VALUE)
			return -1;
		long long nThreads = 0;
		THREADENTRY32 Entry = {};
		Entry.dwSize = sizeof(Entry);
		for (BOOL bMore = Thread32First(hSnapshot, &Entry); bMore; bMore = Thread32Next(hSnapshot, &Entry))
		{
			if (Entry.th32OwnerProcessID == GetCurrentProcessId())
				++nThreads;
			Entry.dwSize = sizeof(Entry);
		}
		CloseHandle(hSnapshot);
		return nThreads;
	}
}
