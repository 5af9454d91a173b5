#pragma once
// Bounded waits of the close tests: a close that waits for itself or for another must fail the test with what was
// awaited, never hang it until the test runner's limit.
#include "projects/kexora/sdk/test/standin/StandInState.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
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

// The host's function holds the first callback of the module until the test lets it go; the later ones return at
// once.
struct CHeldCallback
{
	std::atomic<int> m_nCalls{0};
	std::atomic<DWORD> m_ThreadId{0};
	HANDLE m_hEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	HANDLE m_hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	~CHeldCallback()
	{
		CloseHandle(m_hEntered);
		CloseHandle(m_hRelease);
	}
};

inline std::uint64_t fg_HoldFirstCallback(void *_pContext, std::uint64_t _A, std::uint64_t, std::uint64_t)
{
	if (_A != NStandInCallBack::mc_Code)
		return 0;
	auto &Held = *static_cast<CHeldCallback *>(_pContext);
	if (Held.m_nCalls++ == 0)
	{
		Held.m_ThreadId = GetCurrentThreadId();
		SetEvent(Held.m_hEntered);
		WaitForSingleObject(Held.m_hRelease, DWORD(gc_CloseTestBoundMs));
	}
	return 0;
}
