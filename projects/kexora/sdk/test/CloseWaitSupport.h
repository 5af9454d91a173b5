#pragma once
// Bounded waits of the close tests: a close that waits for itself or for another must fail the test with what was
// awaited, never hang it until the test runner's limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

// Far above what any awaited state takes here: only a wait that never ends reaches it.
constexpr ULONGLONG gc_CloseTestBoundMs = 60000;

// Polls _fDone every 10 ms until it answers true: success, or a failure that names _pAwaited after the bound.
template <typename t_FDone>
::testing::AssertionResult fg_WaitUntil(char const *_pAwaited, t_FDone &&_fDone)
{
	for (ULONGLONG const Until = GetTickCount64() + gc_CloseTestBoundMs; !_fDone(); Sleep(10))
	{
		if (GetTickCount64() >= Until && !_fDone())
			return ::testing::AssertionFailure() << "still waiting after " << gc_CloseTestBoundMs / 1000 << " s for " << _pAwaited;
	}
	return ::testing::AssertionSuccess();
}

// Waits for a manual-reset or auto-reset event with the same bound.
inline ::testing::AssertionResult fg_WaitForEvent(char const *_pAwaited, HANDLE _hEvent)
{
	if (WaitForSingleObject(_hEvent, DWORD(gc_CloseTestBoundMs)) == WAIT_OBJECT_0)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "still waiting after " << gc_CloseTestBoundMs / 1000 << " s for " << _pAwaited;
}
