// A close made inside a callback never ends the session on the callback's own thread, where the module's code is
// still under it: when no thread can be started to end it, it waits, claimed, and the log says so, and it ends once
// a thread can be started, without a later open or close of the host; when the library cannot tell which sessions a
// thread is inside (no thread-local slot), every close ends on a thread of the library once the calls and callbacks
// under way have left the session; a close thread takes the closes that found no thread while it ran before it ends.
// Every wait is bounded: a close that waits for itself fails the test.
#include "projects/kexora/client/shared/test/LogLines.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/source/ThreadInside.h"
#include "projects/kexora/sdk/test/CloseWaitSupport.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace NKXSdkResult;

	// The host's side: its function closes the session when the module's signal comes.
	struct CCloser
	{
		CKXSDK_SessionHandle *m_pHandle = nullptr;
		std::atomic<std::int32_t> m_Close{-1};
		std::promise<void> m_Closed;
	};

	std::uint64_t fs_CloseInCallback(void *_pContext, std::uint64_t _A, std::uint64_t, std::uint64_t)
	{
		if (_A != NStandInCallBack::mc_Code)
			return 0;
		auto &Closer = *static_cast<CCloser *>(_pContext);
		Closer.m_Close = QVTSdk_SessionClose(Closer.m_pHandle);
		Closer.m_Closed.set_value();
		return 0;
	}

	void fs_NoThread(umint (*)(void *), void *)
	{
		throw std::runtime_error("no thread for the test");
	}
	DWORD fs_NoSlot()
	{
		return TLS_OUT_OF_INDEXES;
	}

	// The one close thread the library gets: the first start runs on a thread of the test's, every later one fails.
	struct CFirstStartOnly
	{
		std::atomic<int> m_nStarts{0};
		std::atomic<bool> m_bEnded{false};
		std::thread m_Thread;
	};
	CFirstStartOnly g_FirstStartOnly;

	void fs_StartFirstOnly(umint (*_fRun)(void *), void *_pFirst)
	{
		if (g_FirstStartOnly.m_nStarts++ != 0)
			throw std::runtime_error("no thread for the test");
		g_FirstStartOnly.m_Thread = std::thread(
			[_fRun, _pFirst]
			{
				_fRun(_pFirst);
				g_FirstStartOnly.m_bEnded = true;
			});
	}

	struct CFrom
	{
		char const *m_pName;
		std::int32_t m_From;
	};
	constexpr CFrom gc_FromWorker{"the worker's tick", NStandInCallBack::mc_FromTick};
	constexpr CFrom gc_FromModuleThread{"a thread of the module", NStandInCallBack::mc_FromOwnThread};
	constexpr CFrom gc_FromCall{"a call of the host", NStandInCallBack::mc_FromSessionProcess};

	class SdkCloseFallbackTest : public CLocalModuleTest
	{
	protected:
		void TearDown() override
		{
			NKXSdkHandles::fg_SetCloseThreadStarter(nullptr);
			NKXSdkHandles::fg_SetInsideSlotSource(nullptr);
			NKXSdkHandles::fg_SetCallWaitReportInterval(0);
			if (mp_hHoldEnd)
			{
				SetEvent(mp_hHoldEnd);
				mp_pState->m_hHoldEnd = nullptr;
				CloseHandle(mp_hHoldEnd);
			}
			if (g_FirstStartOnly.m_Thread.joinable())
			{
				// A close thread that never ended keeps running: the test has failed already.
				if (g_FirstStartOnly.m_bEnded)
					g_FirstStartOnly.m_Thread.join();
				else
					g_FirstStartOnly.m_Thread.detach();
			}
			CLocalModuleTest::TearDown();
		}

		CKXSDK_SessionHandle *fp_OpenWith(CKXSDK_CallbackRecord const &_Record)
		{
			std::int32_t Error = -1;
			return QVTSdk_SessionOpen(&Error, L"server", 50256, L"Main", L"admin", L"secret", 0, &_Record, 0x7003, 0, 0, L"C:/sdk",
				nullptr, nullptr);
		}
		CKXSDK_SessionHandle *fp_OpenWith(CCloser &_Closer)
		{
			return _Closer.m_pHandle = fp_OpenWith(CKXSDK_CallbackRecord{&_Closer, &fs_CloseInCallback});
		}

		// The module calls the host's function from where _From says, which closes the session; succeeds once the
		// callback has returned into the module (and the call of the host that made it has returned).
		::testing::AssertionResult fp_CloseFromCallback(CCloser &_Closer, CFrom const &_From)
		{
			std::int64_t const Made = mp_pState->m_CallBacksMade;
			mp_pState->m_CallBackSlot = 6;
			mp_pState->m_CallBackFrom = _From.m_From;
			// The call runs on a thread of the test's: a close that waits for the call it is made in must not hang
			// the test.
			auto pCallReturned = std::make_shared<std::atomic<bool>>(false);
			std::thread Call;
			if (_From.m_From == NStandInCallBack::mc_FromSessionProcess)
			{
				Call = std::thread(
					[pHandle = _Closer.m_pHandle, pCallReturned]
					{
						QVTSdk_SessionProcess(pHandle);
						*pCallReturned = true;
					});
			}
			auto Closed = _Closer.m_Closed.get_future();
			::testing::AssertionResult Result = fg_WaitUntil("the close in the host's callback to return",
				[&] { return Closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
			if (Result)
				Result = fg_WaitUntil("the callback to return into the module", [&] { return mp_pState->m_CallBacksMade != Made; });
			if (Result && Call.joinable())
				Result = fg_WaitUntil("QVTSdk_SessionProcess, which made the callback, to return", [&] { return pCallReturned->load(); });
			if (Call.joinable())
			{
				if (Result)
					Call.join();
				else
					Call.detach();
			}
			return Result;
		}

		::testing::AssertionResult fp_WaitForInterfaces(std::int64_t _nInterfaces)
		{
			::testing::AssertionResult Result =
				fg_WaitUntil("the module's live interfaces to reach the awaited count", [&] { return mp_pState->m_Interfaces == _nInterfaces; });
			if (!Result)
				Result << " (" << _nInterfaces << " awaited, " << mp_pState->m_Interfaces.load() << " live)";
			return Result;
		}

		// Ends of the module that wait until the test lets them go (the fixture lets them go at the end).
		HANDLE mp_hHoldEnd = nullptr;
	};
}

TEST_F(SdkCloseFallbackTest, WithoutAThreadToEndItAClosedSessionWaitsClaimedAndEndsOnceOneCanBeStarted)
{
	CLogLines Lines("no thread could be started");
	for (CFrom const &From : {gc_FromWorker, gc_FromModuleThread})
	{
		SCOPED_TRACE(From.m_pName);
		std::int64_t const Interfaces = mp_pState->m_Interfaces;
		std::size_t const nLines = Lines.f_Get().size();
		CCloser Closer;
		ASSERT_NE(nullptr, fp_OpenWith(Closer));
		NKXSdkHandles::fg_SetCloseThreadStarter(&fs_NoThread);
		ASSERT_TRUE(fp_CloseFromCallback(Closer, From));
		EXPECT_EQ(mc_Success, Closer.m_Close.load());
		// Closed to the host, but not ended on the callback's thread: the module is still there, however often the
		// library has tried to start the thread meanwhile, and the line is written once.
		EXPECT_EQ(mc_NoSession, QVTSdk_TaskDelete(Closer.m_pHandle, 1));
		EXPECT_EQ(Interfaces + 1, mp_pState->m_Interfaces);
		std::vector<std::string> const AllLines = Lines.f_Get();
		ASSERT_EQ(nLines + 1, AllLines.size());
		EXPECT_EQ("Session close: no thread could be started to end the sessions closed from inside (no thread for the test); "
				  "they stay closed to the host and end once a thread can be started",
			AllLines.back());

		// Threads can be started again: the library ends the closed session by itself, with no open or close of the
		// host to start it.
		NKXSdkHandles::fg_SetCloseThreadStarter(nullptr);
		EXPECT_TRUE(fp_WaitForInterfaces(Interfaces));
		EXPECT_EQ(nLines + 1, Lines.f_Get().size());
	}
}

TEST_F(SdkCloseFallbackTest, WithoutAThreadLocalSlotEveryCloseEndsOnAThreadOfTheLibrary)
{
	CLogLines Lines("thread-local slot");
	NKXSdkHandles::fg_SetInsideSlotSource(&fs_NoSlot);
	std::int64_t const Interfaces = mp_pState->m_Interfaces;
	for (CFrom const &From : {gc_FromWorker, gc_FromModuleThread, gc_FromCall})
	{
		SCOPED_TRACE(From.m_pName);
		CCloser Closer;
		ASSERT_NE(nullptr, fp_OpenWith(Closer));
		ASSERT_TRUE(fp_CloseFromCallback(Closer, From));
		EXPECT_EQ(mc_Success, Closer.m_Close.load());
		ASSERT_TRUE(fp_WaitForInterfaces(Interfaces));
		EXPECT_EQ(mc_NoSession, QVTSdk_TaskDelete(Closer.m_pHandle, 1));
	}
	// A close from outside every session too.
	CKXSDK_SessionHandle *pSession = fp_Open(0);
	ASSERT_NE(nullptr, pSession);
	EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pSession));
	EXPECT_TRUE(fp_WaitForInterfaces(Interfaces));
	EXPECT_EQ(std::vector<std::string>{"Session close: no thread-local slot could be had; closes end on a thread of the library"},
		Lines.f_Get());
}

// The close thread started for one close is still ending it when a second close finds no thread, and every retry
// fails to start one (the second session's worker, which retries at each pass, is held in a callback of the host):
// only the running close thread can take the second close, and it does before it ends.
TEST_F(SdkCloseFallbackTest, TheCloseThreadTakesTheClosesThatFoundNoThreadWhileItRan)
{
	CLogLines Lines("has waited");
	NKXSdkHandles::fg_SetCallWaitReportInterval(1);
	// Without a thread-local slot every close goes to a close thread, those of the test's thread too.
	NKXSdkHandles::fg_SetInsideSlotSource(&fs_NoSlot);
	NKXSdkHandles::fg_SetCloseThreadStarter(&fs_StartFirstOnly);
	std::int64_t const Interfaces = mp_pState->m_Interfaces;

	// The close thread ends the first session and waits in the module's end.
	CKXSDK_SessionHandle *pFirst = fp_Open(0);
	ASSERT_NE(nullptr, pFirst);
	std::int64_t const EndsHeld = mp_pState->m_nEndsHeld;
	mp_hHoldEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	mp_pState->m_hHoldEnd = mp_hHoldEnd;
	EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pFirst));
	ASSERT_TRUE(fg_WaitUntil("the close thread to reach the first module's end", [&] { return mp_pState->m_nEndsHeld != EndsHeld; }));

	// The second session's worker is held in a callback of the host.
	CHeldCallback Held;
	CKXSDK_SessionHandle *pSecond = fp_OpenWith(CKXSDK_CallbackRecord{&Held, &fg_HoldFirstCallback});
	ASSERT_NE(nullptr, pSecond);
	mp_pState->m_CallBackSlot = 6;
	mp_pState->m_CallBackFrom = gc_FromWorker.m_From;
	ASSERT_TRUE(fg_WaitForEvent("the second session's callback to reach the host", Held.m_hEntered));

	// The second close finds no thread, and neither does a retry (every close of the host makes one).
	EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pSecond));
	EXPECT_EQ(mc_NoSession, QVTSdk_SessionClose(nullptr));
	EXPECT_EQ(3, g_FirstStartOnly.m_nStarts.load());

	// Let go, the close thread takes the second close, which then waits for the held callback and says so.
	SetEvent(mp_hHoldEnd);
	ASSERT_TRUE(fg_WaitUntil("the close thread to end or to wait in the second session's close",
		[&] { return g_FirstStartOnly.m_bEnded || !Lines.f_Get().empty(); }));
	EXPECT_FALSE(g_FirstStartOnly.m_bEnded) << "the close thread ended without taking the close that found no thread while it ran";
	SetEvent(Held.m_hRelease);
	ASSERT_TRUE(fg_WaitUntil("the close thread to end", [&] { return g_FirstStartOnly.m_bEnded.load(); }));
	g_FirstStartOnly.m_Thread.join();
	EXPECT_EQ(Interfaces, mp_pState->m_Interfaces) << "a session whose close found no thread is still live after the close thread ended";
	// Threads can be started again: whatever is left ends.
	NKXSdkHandles::fg_SetCloseThreadStarter(nullptr);
	EXPECT_TRUE(fp_WaitForInterfaces(Interfaces));
}
