// A close made inside a callback never ends the session on the callback's own thread, where the module's code is
// still under it: when no thread can be started to end it, it waits, claimed, and the log says so, and it ends once
// a thread can be started, without a later open or close of the host; when the library cannot tell which sessions a
// thread is inside (no thread-local slot), every close ends on a thread of the library once the calls and callbacks
// under way have left the session. Every wait is bounded: a close that waits for itself fails the test.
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
			CLocalModuleTest::TearDown();
		}

		CKXSDK_SessionHandle *fp_OpenWith(CCloser &_Closer)
		{
			CKXSDK_CallbackRecord const Record{&_Closer, &fs_CloseInCallback};
			std::int32_t Error = -1;
			_Closer.m_pHandle = QVTSdk_SessionOpen(&Error, L"server", 50256, L"Main", L"admin", L"secret", 0, &Record, 0x7003, 0,
				0, L"C:/sdk", nullptr, nullptr);
			return _Closer.m_pHandle;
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
