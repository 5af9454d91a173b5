// What a close claims the moment it answers, and what it does while it waits: a real session closed from inside a
// callback, by the host or by the module's destroy callback, takes its virtual sessions with it (their calls answer 38
// at once, before the session has ended); a callback of the module that begins once the close has begun never
// reaches the host's function; a close that waits for a callback that does not return says so in the log, naming the
// session and the callback's thread, and again after twice as long each time.
#include "projects/kexora/client/shared/test/LogLines.h"
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/source/PoolGate.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/source/ThreadInside.h"
#include "projects/kexora/sdk/test/CloseWaitSupport.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
	using namespace NKXSdkResult;

	// Closes a test's close thread would run: queued, so that the test looks at the handles before any session ends.
	std::mutex g_QueuedLock;
	std::vector<std::pair<umint (*)(void *), void *>> g_QueuedCloses;

	void fs_QueueCloseThread(umint (*_fRun)(void *), void *_pFirst)
	{
		std::lock_guard<std::mutex> Lock(g_QueuedLock);
		g_QueuedCloses.emplace_back(_fRun, _pFirst);
	}

	void fs_RunQueuedCloses()
	{
		std::vector<std::pair<umint (*)(void *), void *>> Queued;
		{
			std::lock_guard<std::mutex> Lock(g_QueuedLock);
			Queued.swap(g_QueuedCloses);
		}
		for (auto const &Close : Queued)
			std::thread([&] { Close.first(Close.second); }).join();
	}

	struct CVirtualCloser
	{
		CKXSDK_SessionHandle *m_pReal = nullptr;
		CKXSDK_SessionHandle *m_pVirtual = nullptr;
		std::atomic<std::int32_t> m_Close{-1};
		std::atomic<std::int32_t> m_VirtualCall{-1};
		std::atomic<bool> m_bDone{false};
	};

	// The host's function: closes the real session and calls through its virtual session right after.
	std::uint64_t fs_CloseRealThenCallVirtual(void *_pContext, std::uint64_t _A, std::uint64_t, std::uint64_t)
	{
		if (_A != NStandInCallBack::mc_Code)
			return 0;
		auto &Closer = *static_cast<CVirtualCloser *>(_pContext);
		Closer.m_Close = QVTSdk_SessionClose(Closer.m_pReal);
		Closer.m_VirtualCall = QVTSdk_TaskDelete(Closer.m_pVirtual, 1);
		Closer.m_bDone = true;
		return 0;
	}

	// The clock of a close that waits: one unit further at each reading of the closing thread and unmoved for every
	// other thread, so that when the close reports follows from its readings alone, however long its sleeps take.
	std::atomic<DWORD> g_ClosingThread{0};
	std::atomic<std::uint64_t> g_CloseClock{0};

	std::uint64_t fs_ReadCloseClock()
	{
		if (GetCurrentThreadId() == g_ClosingThread.load())
			return ++g_CloseClock;
		return g_CloseClock.load();
	}

	// That clock at each line of a waiting close: the line is written on the closing thread right after the reading
	// that made it due. The logger must be set up (CLogLines does it).
	class CReportTimes
	{
	public:
		CReportTimes() { NDvk::NLog::fg_GetLogger()->f_AddCallback(&CReportTimes::fs_Writer, this); }
		~CReportTimes() { NDvk::NLog::fg_GetLogger()->f_RemoveCallback(&CReportTimes::fs_Writer, this); }
		std::vector<std::uint64_t> f_Get()
		{
			std::lock_guard<std::mutex> Lock(mp_Lock);
			return mp_Times;
		}

	private:
		static void fs_Writer(void *_pContext, std::uint32_t, NDvk::NTime::CTime const &, std::uint32_t, char const *_pMessage,
			char const *const *, mint, char const *const *, mint, NDvk::NLog::CSourceLocation const *)
		{
			if (!std::strstr(_pMessage, "has waited"))
				return;
			auto *pThis = static_cast<CReportTimes *>(_pContext);
			std::lock_guard<std::mutex> Lock(pThis->mp_Lock);
			pThis->mp_Times.push_back(g_CloseClock.load());
		}

		std::mutex mp_Lock;
		std::vector<std::uint64_t> mp_Times;
	};

	class SdkCloseClaimTest : public CLocalModuleTest
	{
	protected:
		void TearDown() override
		{
			NKXSdkHandles::fg_SetCloseThreadStarter(nullptr);
			NKXSdkHandles::fg_SetCallWaitReportInterval(0);
			fg_SetSdkClock(nullptr);
			fs_RunQueuedCloses();
			if (mp_Close.joinable())
			{
				// A close that never ended keeps its thread: the test has failed already.
				if (mp_bCloseReturned)
					mp_Close.join();
				else
					mp_Close.detach();
			}
			if (mp_pState)
				mp_pState->m_CallBackResource[0] = 0;
			CLocalModuleTest::TearDown();
		}

		CKXSDK_SessionHandle *fp_OpenWith(CKXSDK_CallbackRecord const &_Record, std::uint32_t _PoolSize)
		{
			std::int32_t Error = -1;
			return QVTSdk_SessionOpen(&Error, L"server", 50256, L"Main", L"admin", L"secret", 0, &_Record, 0x7003, 0, _PoolSize,
				L"C:/sdk", nullptr, nullptr);
		}

		// Asks the module for a callback of the session's own connection: with a pool, a pooled connection ("admin_0")
		// could otherwise take the ask, and its callback is neither the host's nor this session's.
		void fp_AskCallBackOfTheSession(std::int32_t _Slot, std::int32_t _From)
		{
			std::char_traits<char16_t>::copy(mp_pState->m_CallBackResource, u"admin", 6);
			mp_pState->m_CallBackSlot = _Slot;
			mp_pState->m_CallBackFrom = _From;
		}

		::testing::AssertionResult fp_WaitForInterfaces(std::int64_t _nInterfaces)
		{
			return fg_WaitUntil("the module's live interfaces to fall back", [&] { return mp_pState->m_Interfaces == _nInterfaces; });
		}

		// The module calls the host's function from a thread of its own, which holds it; the host closes the session
		// on another thread meanwhile. Succeeds once the close has begun (calls through the handle answer 38).
		::testing::AssertionResult fp_CloseWhileACallbackIsHeld(CHeldCallback &_Held, CKXSDK_SessionHandle *_pHandle)
		{
			mp_pState->m_CallBackSlot = 6;
			mp_pState->m_CallBackFrom = NStandInCallBack::mc_FromOwnThread;
			if (auto Result = fg_WaitForEvent("the module's callback to reach the host", _Held.m_hEntered); !Result)
				return Result;
			mp_Close = std::thread(
				[this, _pHandle]
				{
					g_ClosingThread = GetCurrentThreadId();
					mp_CloseResult = QVTSdk_SessionClose(_pHandle);
					mp_bCloseReturned = true;
				});
			return fg_WaitUntil("the close to begin", [&] { return QVTSdk_TaskDelete(_pHandle, 1) == mc_NoSession; });
		}

		// Lets the held callback go: the close then returns 0.
		void fp_ReleaseAndExpectTheCloseToReturn(CHeldCallback &_Held)
		{
			SetEvent(_Held.m_hRelease);
			ASSERT_TRUE(fg_WaitUntil("the close to return once the callback has", [&] { return mp_bCloseReturned.load(); }));
			mp_Close.join();
			EXPECT_EQ(mc_Success, mp_CloseResult.load());
		}

		// Once the real session's close has answered: its virtual session answers 38, no virtual session can be
		// opened on it any more, and the virtual session's close was claimed with it.
		void fp_ExpectTheVirtualSessionClaimed(CKXSDK_SessionHandle *_pReal, CKXSDK_SessionHandle *_pVirtual)
		{
			EXPECT_EQ(mc_NoSession, QVTSdk_TaskDelete(_pVirtual, 1));
			EXPECT_EQ(nullptr, QVTSdk_SessionOpenVirtual(_pReal));
			EXPECT_EQ(mc_NoSession, QVTSdk_SessionClose(_pVirtual));
		}

		std::thread mp_Close;
		std::atomic<std::int32_t> mp_CloseResult{-1};
		std::atomic<bool> mp_bCloseReturned{false};
	};

	struct CVirtualCase
	{
		char const *m_pName;
		std::int32_t m_From;
		std::uint32_t m_PoolSize;
	};
}

// The close answers 0 at once and the session ends later (on a thread of the library, or on the way out of the
// call that made the callback); its virtual sessions answer 38 from the close's answer on, the same as the session.
TEST_F(SdkCloseClaimTest, VirtualSessionsAnswer38OnceTheirRealSessionsCloseFromACallbackHasAnswered)
{
	constexpr CVirtualCase c_Cases[] = {
		{"the worker's tick, no pool", NStandInCallBack::mc_FromTick, 0},
		{"a thread of the module, a pool", NStandInCallBack::mc_FromOwnThread, 1},
		{"QVTSdk_SessionProcess, no pool", NStandInCallBack::mc_FromSessionProcess, 0},
		{"QVTSdk_SessionProcess, a pool", NStandInCallBack::mc_FromSessionProcess, 1},
	};
	for (CVirtualCase const &Case : c_Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::int64_t const Interfaces = mp_pState->m_Interfaces;
		CVirtualCloser Closer;
		CKXSDK_CallbackRecord const Record{&Closer, &fs_CloseRealThenCallVirtual};
		ASSERT_NE(nullptr, Closer.m_pReal = fp_OpenWith(Record, Case.m_PoolSize));
		ASSERT_NE(nullptr, Closer.m_pVirtual = QVTSdk_SessionOpenVirtual(Closer.m_pReal));
		NKXSdkHandles::fg_SetCloseThreadStarter(&fs_QueueCloseThread);
		fp_AskCallBackOfTheSession(6, Case.m_From);
		if (Case.m_From == NStandInCallBack::mc_FromSessionProcess)
			QVTSdk_SessionProcess(Closer.m_pReal);
		ASSERT_TRUE(fg_WaitUntil("the host's callback to close the session", [&] { return Closer.m_bDone.load(); }));
		EXPECT_EQ(mc_Success, Closer.m_Close.load());
		EXPECT_EQ(mc_NoSession, Closer.m_VirtualCall.load());
		fp_ExpectTheVirtualSessionClaimed(Closer.m_pReal, Closer.m_pVirtual);
		NKXSdkHandles::fg_SetCloseThreadStarter(nullptr);
		fs_RunQueuedCloses();
		EXPECT_TRUE(fp_WaitForInterfaces(Interfaces));
	}
}

// The module's destroy callback closes the session as the host's close does: its virtual sessions answer 38 once the
// callback has returned, while the session still waits for the thread that ends it.
TEST_F(SdkCloseClaimTest, VirtualSessionsAnswer38OnceTheModulesDestroyCallbackClosedTheirRealSession)
{
	constexpr CVirtualCase c_Cases[] = {
		{"the worker's tick, no pool", NStandInCallBack::mc_FromTick, 0},
		{"a thread of the module, a pool", NStandInCallBack::mc_FromOwnThread, 1},
	};
	for (CVirtualCase const &Case : c_Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::int64_t const Interfaces = mp_pState->m_Interfaces;
		CKXSDK_SessionHandle *pReal = fp_Open(Case.m_PoolSize);
		ASSERT_NE(nullptr, pReal);
		CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pReal);
		ASSERT_NE(nullptr, pVirtual);
		NKXSdkHandles::fg_SetCloseThreadStarter(&fs_QueueCloseThread);
		std::int64_t const Made = mp_pState->m_CallBacksMade;
		fp_AskCallBackOfTheSession(0, Case.m_From);
		ASSERT_TRUE(fg_WaitUntil("the module's destroy callback to return", [&] { return mp_pState->m_CallBacksMade != Made; }));
		EXPECT_EQ(mc_NoSession, QVTSdk_TaskDelete(pReal, 1));
		{
			std::lock_guard<std::mutex> Lock(g_QueuedLock);
			ASSERT_EQ(1u, g_QueuedCloses.size()) << "the session's close should wait for the thread that ends it";
		}
		fp_ExpectTheVirtualSessionClaimed(pReal, pVirtual);
		NKXSdkHandles::fg_SetCloseThreadStarter(nullptr);
		fs_RunQueuedCloses();
		EXPECT_TRUE(fp_WaitForInterfaces(Interfaces));
	}
}

// The close waits for the callback under way; a callback the module makes meanwhile is not passed to the host (its
// function may be unloaded by the time the callback returns) and answers 0.
TEST_F(SdkCloseClaimTest, ACallbackThatBeginsAfterTheCloseBeganNeverReachesTheHost)
{
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	CHeldCallback Held;
	CKXSDK_CallbackRecord const Record{&Held, &fg_HoldFirstCallback};
	CKXSDK_SessionHandle *pSession = fp_OpenWith(Record, 0);
	ASSERT_NE(nullptr, pSession);
	ASSERT_TRUE(fp_CloseWhileACallbackIsHeld(Held, pSession));
	std::int64_t const Made = mp_pState->m_CallBacksMade;
	mp_pState->m_CallBackFrom = NStandInCallBack::mc_FromTick;
	ASSERT_TRUE(fg_WaitUntil("the module's later callback to return", [&] { return mp_pState->m_CallBacksMade != Made; }));
	EXPECT_EQ(1, Held.m_nCalls.load());
	fp_ReleaseAndExpectTheCloseToReturn(Held);
	EXPECT_TRUE(fp_WaitForInterfaces(Interfaces));
}

// The line names the session and the thread of the callback; it comes after the report interval, and again after
// twice as long each time. The close reads a clock that moves one unit at each of its readings, and the interval is
// one unit: the lines fall at the readings the doubling gives.
TEST_F(SdkCloseClaimTest, ACloseThatWaitsForACallbackSaysSoInTheLogAfterTwiceAsLongEachTime)
{
	CLogLines Lines("has waited");
	CReportTimes Times;
	g_CloseClock = 0;
	fg_SetSdkClock(&fs_ReadCloseClock);
	NKXSdkHandles::fg_SetCallWaitReportInterval(1);
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	CHeldCallback Held;
	CKXSDK_CallbackRecord const Record{&Held, &fg_HoldFirstCallback};
	CKXSDK_SessionHandle *pSession = fp_OpenWith(Record, 0);
	ASSERT_NE(nullptr, pSession);
	ASSERT_TRUE(fp_CloseWhileACallbackIsHeld(Held, pSession));
	ASSERT_TRUE(fg_WaitUntil("four lines of the waiting close", [&] { return Times.f_Get().size() >= 4; }));
	// From the close's first reading (1, when its wait began): 1 unit to the first line, then 2, 4 and 8.
	std::vector<std::uint64_t> const At = Times.f_Get();
	std::vector<std::uint64_t> Gaps;
	for (std::size_t iLine = 0; iLine < 4; ++iLine)
		Gaps.push_back(At[iLine] - (iLine ? At[iLine - 1] : 1));
	EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 4, 8}), Gaps);
	char Session[160];
	std::snprintf(Session, sizeof(Session), "Session close: session 0x%llx (server \"server\", port 50256, database \"Main\", resource \"admin\") has waited ",
		static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pSession)));
	std::string const Callback =
		" s for a callback on thread " + std::to_string(Held.m_ThreadId.load()) + " and the calls under way in it; the close waits without a bound";
	for (std::string const &Line : Lines.f_Get())
	{
		EXPECT_EQ(0u, Line.find(Session)) << Line;
		EXPECT_NE(std::string::npos, Line.find(Callback)) << Line;
	}
	fp_ReleaseAndExpectTheCloseToReturn(Held);
	EXPECT_TRUE(fp_WaitForInterfaces(Interfaces));
}
