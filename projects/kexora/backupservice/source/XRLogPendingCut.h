#pragma once
// What a log file holds of an append that may not have ended. The writer appends whole entries behind a length it
// knows; an append that fails part-way leaves an unknown run of them in the file, the last perhaps in part. None of
// them counts as written until the file is measured: a measurement tells which stand in it whole (they count as
// written, so they are never written again) and where the file is cut so that it ends behind them.
#include "dravinkel/core/source/Config.h"

#include <cstdint>
#include <vector>

class CXRLogPendingCut
{
public:
	// An append of the _nEntries entries numbered from _First on, of the lengths _pLengths, begins where the file is
	// _Start long: until it is known to have ended, the file is to be cut back.
	void f_Begin(mint _Start, std::uint64_t _First, mint const *_pLengths, mint _nEntries);
	// The append ended whole, the file was cut or the cut was given up: nothing is pending.
	void f_End();
	bool f_IsPending() const
	{
		return mp_bPending;
	}
	// The file was found _Length long. Answers how many more entries of the append stand in it whole, numbered from
	// o_First on: they count as written. A file shorter than where the append began holds none of it.
	mint f_Measure(mint _Length, std::uint64_t &o_First);
	// Whether the file was measured since the append began.
	bool f_IsMeasured() const
	{
		return mp_bMeasured;
	}
	// The length the file is cut back to: behind its last whole entry once measured, where the append began before.
	mint f_GetCutLength() const
	{
		return mp_CutLength;
	}
	// The entries of the append that the file may hold whole though they do not count as written, numbered from
	// o_First on: all not counted while the file is unmeasured, none once it is measured.
	mint f_GetUncounted(std::uint64_t &o_First) const;
	// The append's entries left the memory accounted for otherwise (lost at a stop): a later measurement still keeps
	// what stands whole of them, but counts none as written.
	void f_ForgetEntries();
	// One more failed try to cut; answers how many there were since the append failed.
	mint f_CountFailure()
	{
		return ++mp_nFailures;
	}

private:
	std::vector<mint> mp_Lengths;
	std::uint64_t mp_First = 0;
	mint mp_Start = 0;
	// Entries from mp_First on that count as written.
	mint mp_nCounted = 0;
	mint mp_CutLength = 0;
	mint mp_nFailures = 0;
	bool mp_bPending = false;
	bool mp_bMeasured = false;
	bool mp_bCounting = true;
};
