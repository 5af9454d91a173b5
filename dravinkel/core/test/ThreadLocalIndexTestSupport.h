#pragma once
// Takes thread-local-storage indexes until _nLeft are free; they stay taken until the process ends, as in a host
// that has used up nearly all of them before it loads a library.
#include <windows.h>

#include <vector>

namespace NThreadLocalIndexTest
{
	inline void fg_UseUpIndexes(int _nLeft)
	{
		std::vector<DWORD> Taken; // never given back: the host keeps them until it ends
		for (DWORD Index; (Index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
			Taken.push_back(Index);
		for (int i = 0; i < _nLeft && !Taken.empty(); ++i)
		{
			TlsFree(Taken.back());
			Taken.pop_back();
		}
	}
}
