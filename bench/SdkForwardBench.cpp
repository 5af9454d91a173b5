// The cost of one forwarded export: a direct call of the implementation slot, the export through a real session,
// and the export through a virtual session (its lock, the borrow from the pool, impersonation and sequence); and
// two threads whose virtual sessions share one pooled connection, so that every call waits for the other's.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/PoolGate.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
	struct CSessions
	{
		CKXSDK_SessionHandle *m_pReal = nullptr;
		CKXSDK_SessionHandle *m_pPooled = nullptr;
		CKXSDK_SessionHandle *m_pVirtual = nullptr;
		CKXSDK_SessionHandle *m_pVirtualPooled = nullptr;
		CKXSDK_SessionHandle *m_pShared = nullptr; // pool of one
		CKXSDK_SessionHandle *m_pSharing[2] = {};
	};

	CSessions &fs_Sessions()
	{
		static CSessions s_Sessions = []
		{
			CSessions Sessions;
			fg_StandInState(L"normal");
			CLocalModuleLink::fs_Use(L"normal");
			std::int32_t Error = 0;
			Sessions.m_pReal = QVTSdk_SessionOpen(&Error, L"server", 50256, L"db", L"admin", L"pw", 0, nullptr, 0x7003,
				0, 0, nullptr, nullptr, nullptr);
			Sessions.m_pPooled = QVTSdk_SessionOpen(&Error, L"server", 50256, L"db", L"admin", L"pw", 0, nullptr, 0x7003,
				0, 1, nullptr, nullptr, nullptr);
			Sessions.m_pVirtual = QVTSdk_SessionOpenVirtual(Sessions.m_pReal);
			Sessions.m_pVirtualPooled = QVTSdk_SessionOpenVirtual(Sessions.m_pPooled);
			Sessions.m_pShared = QVTSdk_SessionOpen(&Error, L"server", 50256, L"db", L"admin", L"pw", 0, nullptr, 0x7003,
				0, 1, nullptr, nullptr, nullptr);
			for (auto *&pSharing : Sessions.m_pSharing)
				pSharing = QVTSdk_SessionOpenVirtual(Sessions.m_pShared);
			// The pool thread connects the pooled connections after the open: the first borrow waits for them.
			QVTSdk_ResourceDelete(Sessions.m_pVirtualPooled, 77);
			QVTSdk_ResourceDelete(Sessions.m_pSharing[0], 77);
			return Sessions;
		}();
		return s_Sessions;
	}

	// The share of calls whose borrower slept until the other thread gave the connection back.
	void fs_CountWaits(benchmark::State &_State, std::uint64_t _WaitsBefore)
	{
		if (_State.thread_index() == 0)
			_State.counters["sleeps_per_call"] = benchmark::Counter(double(CKXSDK_PoolGate::fs_GetWaitCount() - _WaitsBefore) /
				double(_State.iterations() * _State.threads()));
	}

	void BM_SdkDirectSlot(benchmark::State &_State)
	{
		CKXSDK_SessionHandle *pHandle = fs_Sessions().m_pReal;
		CKXSdk_Interface *pInterface = pHandle->m_pTable->m_pAcquireInterface(pHandle);
		for (auto _ : _State)
			benchmark::DoNotOptimize(fg_CallSlot<16, std::int32_t>(pInterface, std::int32_t(77)));
	}
	BENCHMARK(BM_SdkDirectSlot);

	void BM_SdkExportRealSession(benchmark::State &_State)
	{
		CKXSDK_SessionHandle *pHandle = fs_Sessions().m_pReal;
		for (auto _ : _State)
			benchmark::DoNotOptimize(QVTSdk_ResourceDelete(pHandle, 77));
	}
	BENCHMARK(BM_SdkExportRealSession);

	void BM_SdkExportVirtualSessionWithoutPool(benchmark::State &_State)
	{
		CKXSDK_SessionHandle *pHandle = fs_Sessions().m_pVirtual;
		for (auto _ : _State)
			benchmark::DoNotOptimize(QVTSdk_ResourceDelete(pHandle, 77));
	}
	BENCHMARK(BM_SdkExportVirtualSessionWithoutPool);

	void BM_SdkExportVirtualSessionPooled(benchmark::State &_State)
	{
		CKXSDK_SessionHandle *pHandle = fs_Sessions().m_pVirtualPooled;
		for (auto _ : _State)
			benchmark::DoNotOptimize(QVTSdk_ResourceDelete(pHandle, 77));
	}
	BENCHMARK(BM_SdkExportVirtualSessionPooled);

	// Per call of each thread: the call itself and, as the connection is busy half of the time, the hand-over.
	void BM_SdkExportPooledHandOverTwoThreads(benchmark::State &_State)
	{
		CKXSDK_SessionHandle *pHandle = fs_Sessions().m_pSharing[_State.thread_index() % 2];
		std::uint64_t const Waits = CKXSDK_PoolGate::fs_GetWaitCount();
		for (auto _ : _State)
			benchmark::DoNotOptimize(QVTSdk_ResourceDelete(pHandle, 77));
		fs_CountWaits(_State, Waits);
	}
	BENCHMARK(BM_SdkExportPooledHandOverTwoThreads)->Threads(2)->UseRealTime();

	// Each thread binds the one connection with a session lock, makes a call and frees the lock: the other thread
	// waits for it meanwhile, so every iteration holds a hand-over to a waiting borrower.
	void BM_SdkSessionLockHandOverTwoThreads(benchmark::State &_State)
	{
		CKXSDK_SessionHandle *pHandle = fs_Sessions().m_pSharing[_State.thread_index() % 2];
		std::uint64_t const Waits = CKXSDK_PoolGate::fs_GetWaitCount();
		for (auto _ : _State)
		{
			void *pLock = nullptr;
			QVTSdk_SessionLock(pHandle, &pLock);
			benchmark::DoNotOptimize(QVTSdk_ResourceDelete(pHandle, 77));
			QVTSdk_ObjectFree(pHandle, pLock, nullptr);
		}
		fs_CountWaits(_State, Waits);

	}
	BENCHMARK(BM_SdkSessionLockHandOverTwoThreads)->Threads(2)->UseRealTime();
	BENCHMARK(BM_SdkSessionLockHandOverTwoThreads)->Threads(1)->UseRealTime();

	// The hand-over itself: one thread binds the only connection with a session lock, the other calls and goes to
	// sleep waiting for it; timed from the lock's free until the sleeper's call has returned.
	void BM_SdkHandOverToASleepingBorrower(benchmark::State &_State)
	{
		CSessions &Sessions = fs_Sessions();
		using CClock = std::chrono::steady_clock;
		enum : int { mc_Idle, mc_Call, mc_Done, mc_Stop };
		std::atomic<int> Phase{mc_Idle};
		CClock::time_point Returned;
		std::thread Borrower(
			[&]
			{
				for (;;)
				{
					int Now;
					while ((Now = Phase.load()) == mc_Idle)
						_mm_pause();
					if (Now == mc_Stop)
						return;
					QVTSdk_ResourceDelete(Sessions.m_pSharing[1], 77);
					Returned = CClock::now();
					Phase = mc_Done;
					while (Phase.load() == mc_Done)
						_mm_pause();
				}
			});
		for (auto _ : _State)
		{
			void *pLock = nullptr;
			QVTSdk_SessionLock(Sessions.m_pSharing[0], &pLock);
			std::uint64_t const Waits = CKXSDK_PoolGate::fs_GetWaitCount();
			Phase = mc_Call;
			while (CKXSDK_PoolGate::fs_GetWaitCount() == Waits)
				_mm_pause();
			// It counts itself just before it goes to sleep: give it the time to get there.
			CClock::time_point const Counted = CClock::now();
			while (CClock::now() - Counted < std::chrono::microseconds(200))
				_mm_pause();
			CClock::time_point const Freed = CClock::now();
			QVTSdk_ObjectFree(Sessions.m_pSharing[0], pLock, nullptr);
			while (Phase.load() != mc_Done)
				_mm_pause();
			_State.SetIterationTime(std::chrono::duration<double>(Returned - Freed).count());
			Phase = mc_Idle;
		}
		Phase = mc_Stop;
		Borrower.join();
	}
	BENCHMARK(BM_SdkHandOverToASleepingBorrower)->UseManualTime();

	// The floor of the row above: waking a thread asleep on an event of the process's own (a slim lock and a
	// condition variable, nothing of the SDK), timed the same way.
	void BM_PeerWakeOfASleepingThread(benchmark::State &_State)
	{
		using CClock = std::chrono::steady_clock;
		SRWLOCK Lock = SRWLOCK_INIT;
		CONDITION_VARIABLE Condition = CONDITION_VARIABLE_INIT;
		bool bGo = false, bStop = false;
		std::atomic<bool> bAsleep{false}, bDone{false};
		CClock::time_point Woken;
		std::thread Sleeper(
			[&]
			{
				AcquireSRWLockExclusive(&Lock);
				for (;;)
				{
					bAsleep = true;
					while (!bGo && !bStop)
						SleepConditionVariableSRW(&Condition, &Lock, INFINITE, 0);
					if (bStop)
						break;
					bGo = false;
					Woken = CClock::now();
					bDone = true;
				}
				ReleaseSRWLockExclusive(&Lock);
			});
		for (auto _ : _State)
		{
			while (!bAsleep.load())
				_mm_pause();
			CClock::time_point const Counted = CClock::now();
			while (CClock::now() - Counted < std::chrono::microseconds(200))
				_mm_pause();
			AcquireSRWLockExclusive(&Lock);
			bAsleep = false;
			bGo = true;
			CClock::time_point const Signalled = CClock::now();
			WakeConditionVariable(&Condition);
			ReleaseSRWLockExclusive(&Lock);
			while (!bDone.load())
				_mm_pause();
			bDone = false;
			_State.SetIterationTime(std::chrono::duration<double>(Woken - Signalled).count());
		}
		AcquireSRWLockExclusive(&Lock);
		bStop = true;
		WakeConditionVariable(&Condition);
		ReleaseSRWLockExclusive(&Lock);
		Sleeper.join();
	}
	BENCHMARK(BM_PeerWakeOfASleepingThread)->UseManualTime();
}

BENCHMARK_MAIN();
