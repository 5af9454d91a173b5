#pragma once
// A host's use of thread-local-storage indexes: taking them until a given number is left, giving them back, and
// counting the free ones.
#include <windows.h>

#include <vector>

namespace NThreadLocalIndexTest
{
	// Indexes taken until _nLeft are free, kept until f_GiveBack (or the end of the process: the destructor leaves
	// them taken, as a host that has used them up keeps them).
	class CTakenIndexes
	{
	public:
		explicit CTakenIndexes(int _nLeft)
		{
			for (DWORD Index; (Index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
				mp_Taken.push_back(Index);
			for (int i = 0; i < _nLeft && !mp_Taken.empty(); ++i)
			{
				TlsFree(mp_Taken.back());
				mp_Taken.pop_back();
			}
		}

		void f_GiveBack()
		{
			for (DWORD Index : mp_Taken)
				TlsFree(Index);
			mp_Taken.clear();
		}

		int f_Count() const
		{
			return int(mp_Taken.size());
		}

	private:
		std::vector<DWORD> mp_Taken;
	};

	inline void fg_UseUpIndexes(int _nLeft)
	{
		CTakenIndexes Taken(_nLeft);
	}

	// How many indexes are free now; every one is given back.
	inline int fg_CountFreeIndexes()
	{
		CTakenIndexes Taken(0);
		int nFree = Taken.f_Count();
		Taken.f_GiveBack();
		return nFree;
	}
}
