#include "projects/kexora/backupservice/source/XRLogPendingCut.h"

void CXRLogPendingCut::f_Begin(mint _Start, std::uint64_t _First, mint const *_pLengths, mint _nEntries)
{
	mp_Lengths.assign(_pLengths, _pLengths + _nEntries);
	mp_First = _First;
	mp_Start = _Start;
	mp_nCounted = 0;
	mp_CutLength = _Start;
	mp_nFailures = 0;
	mp_bPending = true;
	mp_bMeasured = false;
	mp_bCounting = true;
}

void CXRLogPendingCut::f_End()
{
	mp_bPending = false;
	mp_nFailures = 0;
}

mint CXRLogPendingCut::f_Measure(mint _Length, std::uint64_t &o_First)
{
	mp_bMeasured = true;
	o_First = mp_First + std::uint64_t(mp_nCounted);
	// Shorter than where the append began, the file is not the one appended to (it was removed and made anew): it
	// holds nothing of the append, and nothing is cut.
	if (_Length < mp_Start)
	{
		mp_CutLength = _Length;
		return 0;
	}
	mint nWhole = 0;
	mint End = mp_Start;
	while (nWhole < mint(mp_Lengths.size()) && End + mp_Lengths[umint(nWhole)] <= _Length)
		End += mp_Lengths[umint(nWhole++)];
	mp_CutLength = End;
	if (!mp_bCounting || nWhole <= mp_nCounted)
		return 0;
	mint const nNew = nWhole - mp_nCounted;
	mp_nCounted = nWhole;
	return nNew;
}

mint CXRLogPendingCut::f_GetUncounted(std::uint64_t &o_First) const
{
	o_First = mp_First + std::uint64_t(mp_nCounted);
	if (mp_bMeasured || !mp_bCounting)
		return 0;
	return mint(mp_Lengths.size()) - mp_nCounted;
}

void CXRLogPendingCut::f_ForgetEntries()
{
	mp_bCounting = false;
}
