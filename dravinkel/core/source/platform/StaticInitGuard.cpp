// The guard calls the compiler makes around a function-local static's first initialisation. The C++ run time's own
// go through the statically linked thread library, whose first use on a thread it did not start makes a record of
// that thread (a duplicated thread handle and an event) that only the thread's end frees: a library loaded, started
// and unloaded by a host's thread would leave one behind at every unload. These need no thread record and hold no
// kernel object: a slim lock and a condition variable, both in-process.
#include "dravinkel/core/source/platform/StaticInitGuard.h"

#include "dravinkel/core/source/platform/SlimLock.h"

#include <atomic>
#include <cstdint>

namespace
{
	constinit NDvk::NSys::CSlimLock g_GuardLock;
	constinit NDvk::NSys::CSlimCondition g_GuardDone;
	// Counted where only this guard can count them: what a module sees here proves which guard it linked.
	constinit std::atomic<std::uint64_t> g_nInitialisations{0};
	constinit std::atomic<std::uint32_t> g_nWaiters{0};

	// The guard's first byte says initialised (the compiler's inline test reads it); the second, under way.
	struct CGuardBytes
	{
		std::atomic_ref<std::uint8_t> m_Done;
		std::uint8_t &m_UnderWay;

		explicit CGuardBytes(std::int64_t *_pGuard)
			: m_Done(reinterpret_cast<std::uint8_t *>(_pGuard)[0])
			, m_UnderWay(reinterpret_cast<std::uint8_t *>(_pGuard)[1])
		{
		}
	};

	void fs_EndInitialisation(std::int64_t *_pGuard, bool _bDone) noexcept
	{
		CGuardBytes Guard(_pGuard);
		g_GuardLock.f_Lock();
		Guard.m_UnderWay = 0;
		if (_bDone)
			Guard.m_Done.store(1, std::memory_order_release);
		g_GuardLock.f_Unlock();
		g_GuardDone.f_WakeAll();
	}
}

extern "C"
{
	// 1: the caller initialises the static and then releases (or, on a throw, aborts) the guard; 0: it is initialised.
	// Other threads wait while one initialises; the lock is not held during the initialisation, so one static's
	// initialiser may initialise others.
	int __cxa_guard_acquire(std::int64_t *_pGuard) noexcept
	{
		CGuardBytes Guard(_pGuard);
		if (Guard.m_Done.load(std::memory_order_acquire))
			return 0;
		g_GuardLock.f_Lock();
		int Result = 0;
		while (!Guard.m_Done.load(std::memory_order_relaxed))
		{
			if (!Guard.m_UnderWay)
			{
				Guard.m_UnderWay = 1;
				Result = 1;
				g_nInitialisations.fetch_add(1, std::memory_order_relaxed);
				break;
			}
			g_nWaiters.fetch_add(1, std::memory_order_relaxed);
			g_GuardDone.f_Wait(g_GuardLock);
			g_nWaiters.fetch_sub(1, std::memory_order_relaxed);
		}
		g_GuardLock.f_Unlock();
		return Result;
	}

	void __cxa_guard_release(std::int64_t *_pGuard) noexcept
	{
		fs_EndInitialisation(_pGuard, true);
	}

	void __cxa_guard_abort(std::int64_t *_pGuard) noexcept
	{
		fs_EndInitialisation(_pGuard, false);
	}
}

std::uint64_t NDvk::NSys::fg_StaticInitGuard_Initialisations() noexcept
{
	return g_nInitialisations.load(std::memory_order_relaxed);
}

std::uint32_t NDvk::NSys::fg_StaticInitGuard_Waiters() noexcept
{
	return g_nWaiters.load(std::memory_order_relaxed);
}
