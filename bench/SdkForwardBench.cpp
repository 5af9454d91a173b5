// The cost of one forwarded export: a direct call of the implementation slot, the export through a real session,
// and the export through a virtual session (its lock, the borrow from the pool, impersonation and sequence); and
// two threads whose virtual sessions share one pooled connection, so that every call waits for the other's.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <benchmark/benchmark.h>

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
			return Sessions;
		}();
		return s_Sessions;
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
		for (auto _ : _State)
			benchmark::DoNotOptimize(QVTSdk_ResourceDelete(pHandle, 77));
	}
	BENCHMARK(BM_SdkExportPooledHandOverTwoThreads)->Threads(2)->UseRealTime();
}

BENCHMARK_MAIN();
