// An integration program of the kind that hosts the SDK library, without the framework: it loads QVTSdk.x64.dll,
// opens sessions against the server named on its command line and then either
//   unload:  uses sessions from three threads (the first makes its session's lock contended) and closes them,
//            unloads the library and checks that every thread the library started has ended and that neither the
//            library nor the implementation module stays loaded (exit code 0 when so),
//   survive: does the same with virtual sessions open, then raises an exception that its own vectored handler
//            handles and throws and catches a C++ exception (exit code 0 when it carries on after both),
//   cycles:  loads, uses and unloads the library <count> times and prints, after the first cycle and every 10
//            cycles, "cycle <n> commit <bytes> handles <count>", and after the last "fewest throws in a cycle <n>"
//            (the C++ throws seen in the process; exit code 0 after the last cycle), or
//   forget:  opens a session with a pool of 2 and a virtual session, makes one call through it and unloads the
//            library without closing anything, then does what survive does after the unload (exit code 0 when it
//            carries on), or
//   exit:    returns from main with the session still open (exit code 5), or
//   callbackclose: has the module call back from where <case> says and closes a handle from inside (the host's
//            callback or the module's destroy callback), checks that the handle answers 38 from then on, and that
//            the module, the library and every thread they started end (exit code 0 when so); a close that ends on
//            a thread of the library is held in the module's end until after the host's FreeLibrary, or
//   closeelsewhere: closes the session on the main thread while the module's own thread runs the host's callback,
//            which stays until the close waits for it, and checks that the close returned after it (exit code 0
//            when so and nothing is left), or
//   return:  opens and closes two sessions and returns from main with the library loaded (exit code 6), or
//   crossclose: opens two sessions whose callbacks close each other's session while both run (<case> "process":
//            one on a thread of the module, one inside QVTSdk_SessionProcess on the main thread; "threads": both
//            on threads of the module), checks that both closes answer 0 and both handles 38 from then on, unloads
//            the library and checks that nothing of it is left (exit code 0 when so), or
//   fewindexes: takes thread-local-storage indexes until <count> are left, then loads the library, opens a session
//            and closes it; prints "the load failed with <error>", "the open answered <n>" or "opened and closed"
//            (exit code 0), or
//   fewindexesafter: loads the library, then takes thread-local-storage indexes until <count> are left, opens and
//            closes a session, gives the indexes back and opens and closes one again; prints for each open "the
//            open answered <n>" or "opened and closed" (exit code 0).
// Arguments: <mode> <port> <SDK directory> [<count> | <case>]. Other exit codes name what failed.
#include "dravinkel/core/test/ThreadCountTestSupport.h"
#include "dravinkel/core/test/ThreadLocalIndexTestSupport.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/test/TestDirectory.h"
#include "projects/kexora/sdk/test/standin/StandInState.h"

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
	constexpr int gc_nVirtualSessions = 10;
	constexpr DWORD gc_HostExceptionCode = 0xE0484F53; // the host's own, not a system code
	// Host threads that use the library at once in each load.
	constexpr int gc_nConcurrentUsers = 3;

	struct CLibrary
	{
		HMODULE m_hLibrary = nullptr;
		decltype(&QVTSdk_SessionOpen) m_fOpen = nullptr;
		decltype(&QVTSdk_SessionClose) m_fClose = nullptr;
		decltype(&QVTSdk_SessionOpenVirtual) m_fOpenVirtual = nullptr;
		decltype(&QVTSdk_SessionProcess) m_fProcess = nullptr;
		decltype(&QVTSdk_TaskDelete) m_fTaskDelete = nullptr;
	};

	template <typename t_FFunction>
	t_FFunction fg_Find(HMODULE _hLibrary, char const *_pName)
	{
		return reinterpret_cast<t_FFunction>(reinterpret_cast<void *>(GetProcAddress(_hLibrary, _pName)));
	}

	// 0, or the exit code that names what failed.
	int fg_Load(CLibrary &o_Library)
	{
		o_Library.m_hLibrary = LoadLibraryW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str());
		if (!o_Library.m_hLibrary)
			return 101;
		o_Library.m_fOpen = fg_Find<decltype(&QVTSdk_SessionOpen)>(o_Library.m_hLibrary, "QVTSdk_SessionOpen");
		o_Library.m_fClose = fg_Find<decltype(&QVTSdk_SessionClose)>(o_Library.m_hLibrary, "QVTSdk_SessionClose");
		o_Library.m_fOpenVirtual = fg_Find<decltype(&QVTSdk_SessionOpenVirtual)>(o_Library.m_hLibrary, "QVTSdk_SessionOpenVirtual");
		o_Library.m_fProcess = fg_Find<decltype(&QVTSdk_SessionProcess)>(o_Library.m_hLibrary, "QVTSdk_SessionProcess");
		o_Library.m_fTaskDelete = fg_Find<decltype(&QVTSdk_TaskDelete)>(o_Library.m_hLibrary, "QVTSdk_TaskDelete");
		if (!o_Library.m_fOpen || !o_Library.m_fClose || !o_Library.m_fOpenVirtual || !o_Library.m_fProcess ||
			!o_Library.m_fTaskDelete)
			return 102;
		return 0;
	}

	// With a pool, as the stand-in module's resource that has pool users.
	CKXSDK_SessionHandle *fg_Open(CLibrary const &_Library, std::uint32_t _Port, wchar_t const *_pSdkDirectory,
		CKXSDK_CallbackRecord const *_pCallback = nullptr, std::uint32_t _PoolSize = 0)
	{
		std::int32_t Error = -1;
		wchar_t const *pResource = _PoolSize ? L"admin" : L"alice";
		CKXSDK_SessionHandle *pSession = _Library.m_fOpen(&Error, L"localhost", _Port, L"Main", pResource, L"secret", 0,
			_pCallback, 0x7003, 0, _PoolSize, _pSdkDirectory, nullptr, nullptr);
		if (!pSession)
			std::printf("the open answered %d\n", int(Error));
		return pSession;
	}

	// After FreeLibrary: waits until the library, the module and every thread they started are gone (a thread that
	// was told to end may still be on its way out). 0, or the exit code that names what stayed.
	int fg_WaitForNothingLeft(long long _nThreadsBefore)
	{
		for (int nTries = 0;; ++nTries)
		{
			bool const bLibrary = GetModuleHandleW(L"QVTSdk.x64.dll") != nullptr;
			bool const bModule = GetModuleHandleW(L"QVTSdkImp.dll") != nullptr;
			bool const bThreads = NThreadCountTest::fg_CountProcessThreads() != _nThreadsBefore;
			if (!bLibrary && !bModule && !bThreads)
				return 0;
			if (nTries == 3000)
				return bLibrary ? 108 : bModule ? 109 : 110;
			Sleep(10);
		}
	}

	// Polls every 10 ms, at most a minute, until _fDone answers true.
	template <typename t_FDone>
	bool fg_WaitUntil(t_FDone &&_fDone)
	{
		for (int nTries = 0; !_fDone(); ++nTries)
		{
			if (nTries == 6000)
				return false;
			Sleep(10);
		}
		return true;
	}

	// Makes the lock of a session of the library contended for sure: the module asks for it from a thread of its own
	// while the session's worker holds it, and lets the worker go on once that thread has made the lock's semaphore to
	// sleep on. 0 or the exit code of the failure.
	int fg_ContendSessionLock()
	{
		auto fGetState = fg_Find<CStandInState *(*)()>(GetModuleHandleW(L"QVTSdkImp.dll"), "StandIn_GetState");
		if (!fGetState)
			return 132;
		CStandInState *pState = fGetState();
		std::int64_t const nContentions = pState->m_LockContentions.load();
		std::int64_t const nProved = pState->m_LockContentionsProved.load();
		std::int64_t const nMissed = pState->m_LockContentionsMissed.load();
		pState->m_ContendSessionLock.store(1);
		if (!fg_WaitUntil([&] { return pState->m_LockContentionsProved.load() != nProved || pState->m_LockContentionsMissed.load() != nMissed; }))
		{
			std::printf("waited a minute for the module to ask for the session's lock\n");
			return 116;
		}
		if (pState->m_LockContentionsMissed.load() != nMissed)
		{
			std::printf("the module's thread never made the session lock's semaphore to sleep on\n");
			return 115;
		}
		if (!fg_WaitUntil([&] { return pState->m_LockContentions.load() != nContentions; }))
		{
			std::printf("waited a minute for the module's thread to take and give back the session's lock\n");
			return 117;
		}
		return 0;
	}

	// Opens a session with virtual sessions, closes half of them and then the session with the rest; with
	// _pContended, makes the session's lock contended first and then sets it. 0 or the exit code of the failure.
	int fg_UseSession(CLibrary const &_Library, std::uint32_t _Port, wchar_t const *_pSdkDirectory,
		std::atomic<bool> *_pContended = nullptr)
	{
		CKXSDK_SessionHandle *pSession = fg_Open(_Library, _Port, _pSdkDirectory);
		if (!pSession)
			return 103;
		if (!GetModuleHandleW(L"QVTSdkImp.dll"))
			return 104;
		if (_pContended)
		{
			int Result = fg_ContendSessionLock();
			_pContended->store(true);
			if (Result)
				return Result;
		}
		CKXSDK_SessionHandle *Virtual[gc_nVirtualSessions] = {};
		for (auto &pVirtual : Virtual)
		{
			if (!(pVirtual = _Library.m_fOpenVirtual(pSession)))
				return 111;
		}
		for (int i = 0; i < gc_nVirtualSessions / 2; ++i)
		{
			if (_Library.m_fClose(Virtual[i]) != 0)
				return 112;
		}
		if (_Library.m_fClose(pSession) != 0)
			return 106;
		return 0;
	}

	// Loads the library, uses sessions from several threads and unloads it; checks that nothing of it stays loaded
	// and that its threads end. The first user makes its session's lock contended while nothing else runs in the
	// library; the others then start together, so that the library's first uses of its statics and locks meet. 0 or
	// the exit code of the failure.
	int fg_Cycle(std::uint32_t _Port, wchar_t const *_pSdkDirectory)
	{
		long long nThreadsBefore = NThreadCountTest::fg_CountProcessThreads();
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		std::atomic<bool> bContended{false};
		std::atomic<int> nReady{0};
		int Results[gc_nConcurrentUsers] = {};
		std::vector<std::thread> Users;
		Users.emplace_back(
			[&]
			{
				Results[0] = fg_UseSession(Library, _Port, _pSdkDirectory, &bContended);
				bContended.store(true);
			});
		for (int iUser = 1; iUser < gc_nConcurrentUsers; ++iUser)
		{
			Users.emplace_back(
				[&, iUser]
				{
					while (!bContended.load())
						Sleep(1);
					++nReady;
					while (nReady.load() < gc_nConcurrentUsers - 1)
						YieldProcessor();
					Results[iUser] = fg_UseSession(Library, _Port, _pSdkDirectory);
				});
		}
		for (auto &User : Users)
			User.join();
		for (int Result : Results)
		{
			if (Result)
				return Result;
		}
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		if (GetModuleHandleW(L"QVTSdk.x64.dll"))
			return 108;
		if (GetModuleHandleW(L"QVTSdkImp.dll"))
			return 109;
		return fg_WaitForNothingLeft(nThreadsBefore);
	}

	// Loads, opens a session with a pool and a virtual session, calls through it once and unloads the library at
	// once, with the pool still connecting. 0 or the exit code of the failure.
	int fg_ForgetToClose(std::uint32_t _Port, wchar_t const *_pSdkDirectory)
	{
		constexpr std::uint32_t c_PoolSize = 2;
		constexpr std::int32_t c_TaskDeleteAnswer = 72; // the stand-in module answers its slot number
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		CKXSDK_SessionHandle *pSession = fg_Open(Library, _Port, _pSdkDirectory, nullptr, c_PoolSize);
		if (!pSession)
			return 103;
		CKXSDK_SessionHandle *pVirtual = Library.m_fOpenVirtual(pSession);
		if (!pVirtual)
			return 111;
		if (Library.m_fTaskDelete(pVirtual, 1) != c_TaskDeleteAnswer)
			return 114;
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		// Time for the pool's threads to go on with their connects: code they ran in an unmapped library would end the
		// host here or below. The host's checks that follow hold however long this takes.
		Sleep(2000);
		return 0;
	}

	// Where the module calls back, which callback it calls (6 the host's, 0 the module's destroy callback), the
	// handles the host calls through and closes from inside, and whether the close ends on a thread of the library
	// (a close from a callback) rather than on the host's thread on its way out of the call.
	struct CCloseCase
	{
		wchar_t const *m_pName;
		std::int32_t m_From;
		std::int32_t m_CallBackSlot;
		bool m_bCallThroughVirtual;
		bool m_bCloseVirtual;
		bool m_bOnLibraryThread;
	};
	constexpr CCloseCase gc_CloseCases[] = {
		{L"tick", NStandInCallBack::mc_FromTick, 6, false, false, true},
		{L"thread", NStandInCallBack::mc_FromOwnThread, 6, false, false, true},
		{L"process", NStandInCallBack::mc_FromSessionProcess, 6, false, false, false},
		{L"virtualprocess", NStandInCallBack::mc_FromSessionProcess, 6, true, false, false},
		{L"virtualprocessvirtual", NStandInCallBack::mc_FromSessionProcess, 6, true, true, false},
		{L"destroy", NStandInCallBack::mc_FromTick, 0, false, false, true},
	};

	CStandInState *fg_ModuleState()
	{
		auto fGetState = fg_Find<CStandInState *(*)()>(GetModuleHandleW(L"QVTSdkImp.dll"), "StandIn_GetState");
		return fGetState ? fGetState() : nullptr;
	}

	struct CCloseContext
	{
		CLibrary const *m_pLibrary;
		CKXSDK_SessionHandle *m_pTarget = nullptr;
		HANDLE m_hDone = nullptr;
		std::int32_t m_Close = -1;
		std::int32_t m_LaterCall = -1;
		std::int32_t m_SecondClose = -1;
	};

	// The host's callback: on the module's signal it closes its target, calls through it and closes it again.
	std::uint64_t fg_CloseInCallback(void *_pContext, std::uint64_t _A, std::uint64_t, std::uint64_t)
	{
		if (_A != NStandInCallBack::mc_Code)
			return 0;
		auto &Context = *static_cast<CCloseContext *>(_pContext);
		Context.m_Close = Context.m_pLibrary->m_fClose(Context.m_pTarget);
		Context.m_LaterCall = Context.m_pLibrary->m_fProcess(Context.m_pTarget);
		Context.m_SecondClose = Context.m_pLibrary->m_fClose(Context.m_pTarget);
		SetEvent(Context.m_hDone);
		return 0;
	}

	// Asks the module for the case's callback and checks what the close from inside left. With _hHoldEnd the
	// module's end, which the close runs, waits for that event: the function returns once the end waits. 0 or the
	// exit code.
	int fg_CloseFromInside(CLibrary const &_Library, CCloseCase const &_Case, CKXSDK_SessionHandle *_pReal, CCloseContext &_Context,
		HANDLE _hHoldEnd)
	{
		CKXSDK_SessionHandle *pVirtual = nullptr;
		if (_Case.m_bCallThroughVirtual && !(pVirtual = _Library.m_fOpenVirtual(_pReal)))
			return 131;
		_Context.m_pTarget = _Case.m_bCloseVirtual ? pVirtual : _pReal;
		CStandInState *pState = fg_ModuleState();
		if (!pState)
			return 132;
		pState->m_hHoldEnd = _hHoldEnd;
		pState->m_CallBackSlot = _Case.m_CallBackSlot;
		pState->m_CallBackFrom = _Case.m_From;
		if (_Case.m_From == NStandInCallBack::mc_FromSessionProcess)
			_Library.m_fProcess(pVirtual ? pVirtual : _pReal);
		if (_Case.m_CallBackSlot == 0)
		{
			// The module's destroy callback ends the session and, with it, the module.
			if (!fg_WaitUntil([&] { return _hHoldEnd ? pState->m_nEndsHeld.load() != 0 : !GetModuleHandleW(L"QVTSdkImp.dll"); }))
				return 133;
		}
		else if (WaitForSingleObject(_Context.m_hDone, 60000) != WAIT_OBJECT_0)
			return 133;
		else if (_Context.m_Close != 0 || _Context.m_LaterCall != 38 || _Context.m_SecondClose != 38)
		{
			std::printf("inside the callback: close %d, call %d, second close %d\n", _Context.m_Close, _Context.m_LaterCall,
				_Context.m_SecondClose);
			return 134;
		}
		if (_Library.m_fProcess(_Context.m_pTarget) != 38 || _Library.m_fClose(_Context.m_pTarget) != 38)
			return 135;
		// A virtual session closed from inside leaves its real session as it was.
		if (_Context.m_pTarget != _pReal && (_Library.m_fProcess(_pReal) == 38 || _Library.m_fClose(_pReal) != 0))
			return 136;
		if (_hHoldEnd && !fg_WaitUntil([&] { return pState->m_nEndsHeld.load() != 0; }))
			return 137;
		return 0;
	}

	int fg_CallbackClose(std::uint32_t _Port, wchar_t const *_pSdkDirectory, std::wstring const &_CaseName)
	{
		CCloseCase const *pCase = nullptr;
		for (CCloseCase const &Case : gc_CloseCases)
			pCase = _CaseName == Case.m_pName ? &Case : pCase;
		if (!pCase)
			return 100;
		long long nThreadsBefore = NThreadCountTest::fg_CountProcessThreads();
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		CCloseContext Context{&Library};
		Context.m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		CKXSDK_CallbackRecord const Record{&Context, &fg_CloseInCallback};
		CKXSDK_SessionHandle *pReal = fg_Open(Library, _Port, _pSdkDirectory, &Record);
		if (!pReal)
			return 103;
		// A close on a thread of the library is held in the module's end until after the host's unload: that
		// thread keeps the library, and with it the module, loaded until it has ended.
		HANDLE hHoldEnd = pCase->m_bOnLibraryThread ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
		if (int Result = fg_CloseFromInside(Library, *pCase, pReal, Context, hHoldEnd))
			return Result;
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		if (hHoldEnd)
		{
			if (!GetModuleHandleW(L"QVTSdk.x64.dll") || !GetModuleHandleW(L"QVTSdkImp.dll"))
				return 138;
			SetEvent(hHoldEnd);
		}
		int Result = fg_WaitForNothingLeft(nThreadsBefore);
		if (hHoldEnd)
			CloseHandle(hHoldEnd);
		CloseHandle(Context.m_hDone);
		if (Result == 0)
			std::printf("closed from inside, nothing left\n");
		return Result;
	}

	struct CElsewhereContext
	{
		CKXSDK_SessionHandle *m_pSession = nullptr;
		HANDLE m_hInCallback = nullptr;
		HANDLE m_hCloseReturned = nullptr;
		std::atomic<bool> m_bReturning{false};
		std::atomic<bool> m_bSawCloseWait{false};
	};

	// Whether a close of the session waits for the calls and callbacks in its handle, one of them still there: the
	// library's record of the handle says so (HandleTable.h).
	bool fg_CloseWaitsForACall(CKXSDK_SessionHandle *_pSession)
	{
		std::uint64_t Calls = NKXSdkHandles::fg_Record(_pSession).m_Calls.load();
		return (Calls & NKXSdkHandles::mc_CallsWaited) && (Calls & NKXSdkHandles::mc_CallsCount);
	}

	// The host's callback on the module's own thread: says that it runs, then stays until the close that the host's
	// main thread makes meanwhile waits for it, or has returned without waiting (the fault the host reports). The
	// stay is bounded: a close that never begins fails the host instead of hanging it.
	std::uint64_t fg_WaitInCallback(void *_pContext, std::uint64_t _A, std::uint64_t, std::uint64_t)
	{
		if (_A != NStandInCallBack::mc_Code)
			return 0;
		auto &Context = *static_cast<CElsewhereContext *>(_pContext);
		SetEvent(Context.m_hInCallback);
		bool const bEnded = fg_WaitUntil(
			[&]
			{
				Context.m_bSawCloseWait = fg_CloseWaitsForACall(Context.m_pSession);
				return Context.m_bSawCloseWait || WaitForSingleObject(Context.m_hCloseReturned, 0) == WAIT_OBJECT_0;
			});
		if (!bEnded)
			std::printf("the callback waited a minute for the close to wait for it\n");
		Context.m_bReturning = true;
		return 0;
	}

	// The module calls the host's function from a thread of its own, and its end leaves that thread running; the
	// host's main thread closes the session while the function runs. The close must return only after the function
	// has returned into the module, which must still be loaded then. 0 or the exit code.
	int fg_CloseElsewhere(std::uint32_t _Port, wchar_t const *_pSdkDirectory)
	{
		long long nThreadsBefore = NThreadCountTest::fg_CountProcessThreads();
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		CElsewhereContext Context;
		Context.m_hInCallback = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		Context.m_hCloseReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
		CKXSDK_CallbackRecord const Record{&Context, &fg_WaitInCallback};
		CKXSDK_SessionHandle *pSession = Context.m_pSession = fg_Open(Library, _Port, _pSdkDirectory, &Record);
		if (!pSession)
			return 103;
		CStandInState *pState = fg_ModuleState();
		if (!pState)
			return 132;
		pState->m_bEndLeavesThreads = 1;
		pState->m_CallBackSlot = 6;
		pState->m_CallBackFrom = NStandInCallBack::mc_FromOwnThread;
		if (WaitForSingleObject(Context.m_hInCallback, 60000) != WAIT_OBJECT_0)
			return 141;
		if (Library.m_fClose(pSession) != 0)
			return 142;
		bool const bCallbackReturned = Context.m_bReturning;
		SetEvent(Context.m_hCloseReturned);
		if (!bCallbackReturned)
		{
			std::printf("the close returned while the host's callback still ran\n");
			return 143;
		}
		if (!Context.m_bSawCloseWait)
			return 144;
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		int Result = fg_WaitForNothingLeft(nThreadsBefore);
		CloseHandle(Context.m_hInCallback);
		CloseHandle(Context.m_hCloseReturned);
		if (Result == 0)
			std::printf("closed while the callback ran, nothing left\n");
		return Result;
	}

	// One of two sessions whose callbacks close each other's session: the callback says it runs, waits until the
	// other's runs too, closes the other session and calls through it.
	struct CCrossSide
	{
		CLibrary const *m_pLibrary = nullptr;
		CKXSDK_SessionHandle *m_pOther = nullptr;
		HANDLE m_hEntered = nullptr;
		HANDLE m_hOtherEntered = nullptr;
		HANDLE m_hDone = nullptr;
		std::int32_t m_Close = -1;
		std::int32_t m_LaterCall = -1;
	};

	std::uint64_t fg_CloseTheOther(void *_pContext, std::uint64_t _A, std::uint64_t, std::uint64_t)
	{
		if (_A != NStandInCallBack::mc_Code)
			return 0;
		auto &Side = *static_cast<CCrossSide *>(_pContext);
		SetEvent(Side.m_hEntered);
		if (WaitForSingleObject(Side.m_hOtherEntered, 60000) == WAIT_OBJECT_0)
		{
			Side.m_Close = Side.m_pLibrary->m_fClose(Side.m_pOther);
			Side.m_LaterCall = Side.m_pLibrary->m_fProcess(Side.m_pOther);
		}
		SetEvent(Side.m_hDone);
		return 0;
	}

	// Asks the module for the host's callback of the session logged in as _pResource, from where _From says.
	void fg_AskCallBackOf(CStandInState &_State, char16_t const *_pResource, std::int32_t _From)
	{
		std::char_traits<char16_t>::copy(_State.m_CallBackResource, _pResource, std::char_traits<char16_t>::length(_pResource) + 1);
		_State.m_CallBackSlot = 6;
		_State.m_CallBackFrom = _From;
	}

	// Two sessions whose callbacks close each other's session at once. 0 or the exit code.
	int fg_CrossClose(std::uint32_t _Port, wchar_t const *_pSdkDirectory, std::wstring const &_Case)
	{
		if (_Case != L"process" && _Case != L"threads")
			return 100;
		long long nThreadsBefore = NThreadCountTest::fg_CountProcessThreads();
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		CCrossSide Sides[2];
		CKXSDK_SessionHandle *pSessions[2] = {};
		wchar_t const *const pResources[2] = {L"alice", L"bob"};
		for (int iSide = 0; iSide < 2; ++iSide)
		{
			Sides[iSide].m_pLibrary = &Library;
			Sides[iSide].m_hEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
			Sides[iSide].m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
			CKXSDK_CallbackRecord const Record{&Sides[iSide], &fg_CloseTheOther};
			std::int32_t Error = -1;
			pSessions[iSide] = Library.m_fOpen(&Error, L"localhost", _Port, L"Main", pResources[iSide], L"secret", 0, &Record,
				0x7003, 0, 0, _pSdkDirectory, nullptr, nullptr);
			if (!pSessions[iSide])
				return 103;
		}
		for (int iSide = 0; iSide < 2; ++iSide)
		{
			Sides[iSide].m_pOther = pSessions[1 - iSide];
			Sides[iSide].m_hOtherEntered = Sides[1 - iSide].m_hEntered;
		}
		CStandInState *pState = fg_ModuleState();
		if (!pState)
			return 132;
		fg_AskCallBackOf(*pState, u"alice", NStandInCallBack::mc_FromOwnThread);
		if (WaitForSingleObject(Sides[0].m_hEntered, 60000) != WAIT_OBJECT_0)
			return 150;
		if (_Case == L"process")
		{
			fg_AskCallBackOf(*pState, u"bob", NStandInCallBack::mc_FromSessionProcess);
			Library.m_fProcess(pSessions[1]);
		}
		else
			fg_AskCallBackOf(*pState, u"bob", NStandInCallBack::mc_FromOwnThread);
		HANDLE const hDone[2] = {Sides[0].m_hDone, Sides[1].m_hDone};
		if (WaitForMultipleObjects(2, hDone, TRUE, 60000) != WAIT_OBJECT_0)
			return 151;
		pState->m_CallBackResource[0] = 0;
		for (CCrossSide const &Side : Sides)
		{
			if (Side.m_Close != 0 || Side.m_LaterCall != 38)
			{
				std::printf("inside a callback: close %d, later call %d\n", Side.m_Close, Side.m_LaterCall);
				return 152;
			}
		}
		for (CKXSDK_SessionHandle *pSession : pSessions)
		{
			if (Library.m_fProcess(pSession) != 38 || Library.m_fClose(pSession) != 38)
				return 153;
		}
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		int Result = fg_WaitForNothingLeft(nThreadsBefore);
		for (CCrossSide const &Side : Sides)
		{
			CloseHandle(Side.m_hEntered);
			CloseHandle(Side.m_hDone);
		}
		if (Result == 0)
			std::printf("closed each other, nothing left\n");
		return Result;
	}

	// Opens a session and closes it; prints "the open answered <n>" or "opened and closed". 0, _FailedOpen when the
	// open failed, or the exit code of the failure.
	int fg_OpenAndClose(CLibrary const &_Library, std::uint32_t _Port, wchar_t const *_pSdkDirectory, int _FailedOpen = 0)
	{
		CKXSDK_SessionHandle *pSession = fg_Open(_Library, _Port, _pSdkDirectory);
		if (!pSession)
			return _FailedOpen;
		if (_Library.m_fClose(pSession) != 0)
			return 106;
		std::printf("opened and closed\n");
		return 0;
	}

	// Opens and closes two sessions one after the other and returns from main with the library still loaded.
	int fg_OpenTwiceAndReturn(std::uint32_t _Port, wchar_t const *_pSdkDirectory)
	{
		constexpr int c_ExitCode = 6;
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		for (int iSession = 0; iSession < 2; ++iSession)
		{
			if (int Result = fg_OpenAndClose(Library, _Port, _pSdkDirectory, 103))
				return Result;
		}
		std::printf("returning from main\n");
		std::fflush(stdout);
		return c_ExitCode;
	}

	int fg_FewIndexes(std::uint32_t _Port, wchar_t const *_pSdkDirectory, int _nLeft)
	{
		NThreadLocalIndexTest::fg_UseUpIndexes(_nLeft);
		CLibrary Library;
		if (int Result = fg_Load(Library))
		{
			if (Result != 101)
				return Result;
			std::printf("the load failed with %lu\n", GetLastError());
			return 0;
		}
		if (int Result = fg_OpenAndClose(Library, _Port, _pSdkDirectory))
			return Result;
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		return 0;
	}

	// Loads the library, takes thread-local-storage indexes until _nLeft are free, opens a session, gives the
	// indexes back and opens again.
	int fg_FewIndexesAfterTheLoad(std::uint32_t _Port, wchar_t const *_pSdkDirectory, int _nLeft)
	{
		CLibrary Library;
		if (int Result = fg_Load(Library))
			return Result;
		NThreadLocalIndexTest::CTakenIndexes Taken(_nLeft);
		if (int Result = fg_OpenAndClose(Library, _Port, _pSdkDirectory))
			return Result;
		Taken.f_GiveBack();
		if (int Result = fg_OpenAndClose(Library, _Port, _pSdkDirectory))
			return Result;
		if (!FreeLibrary(Library.m_hLibrary))
			return 107;
		return 0;
	}

	std::atomic<int> g_nHostHandlerCalls{0};

	LONG CALLBACK fg_HostHandler(EXCEPTION_POINTERS *_pPointers)
	{
		if (_pPointers->ExceptionRecord->ExceptionCode != gc_HostExceptionCode)
			return EXCEPTION_CONTINUE_SEARCH;
		++g_nHostHandlerCalls;
		return EXCEPTION_CONTINUE_EXECUTION;
	}

	// After the unload: an exception the host's own handler handles, then a C++ exception the host catches.
	int fg_RaiseOwnExceptions()
	{
		// Added last, so that any handler left behind by the library is asked first.
		void *pHandler = AddVectoredExceptionHandler(0, &fg_HostHandler);
		if (!pHandler)
			return 120;
		RaiseException(gc_HostExceptionCode, 0, 0, nullptr);
		RemoveVectoredExceptionHandler(pHandler);
		if (g_nHostHandlerCalls != 1)
			return 121;
		try
		{
			throw std::runtime_error("the host's own");
		}
		catch (std::runtime_error const &)
		{
		}
		std::printf("the host carried on\n");
		return 0;
	}

	// The process's committed private memory: Wine's process counters do not follow allocations, so the address
	// space is walked.
	unsigned long long fg_CommittedPrivateBytes()
	{
		unsigned long long Committed = 0;
		MEMORY_BASIC_INFORMATION Info;
		for (char *pAddress = nullptr; VirtualQuery(pAddress, &Info, sizeof(Info)) == sizeof(Info);)
		{
			if (Info.State == MEM_COMMIT && Info.Type == MEM_PRIVATE)
				Committed += Info.RegionSize;
			char *pNext = static_cast<char *>(Info.BaseAddress) + Info.RegionSize;
			if (pNext <= pAddress)
				break;
			pAddress = pNext;
		}
		return Committed;
	}

	// The process's open handles: Wine's handle count does not follow them, so handle values are probed. Handle
	// values are multiples of 4; the probe ends after a long run of values that are not open.
	unsigned long long fg_OpenHandles()
	{
		constexpr std::uintptr_t c_EmptyRunEnd = 4 * 4096;
		unsigned long long nOpen = 0;
		std::uintptr_t LastOpen = 0;
		for (std::uintptr_t Value = 4; Value - LastOpen < c_EmptyRunEnd; Value += 4)
		{
			DWORD Flags = 0;
			if (GetHandleInformation(reinterpret_cast<HANDLE>(Value), &Flags))
			{
				++nOpen;
				LastOpen = Value;
			}
		}
		return nOpen;
	}

	// C++ throws anywhere in the process (the host throws none while it cycles): a vectored handler sees each one,
	// caught ones too, before any frame's handler.
	std::atomic<long long> g_nThrows{0};
	LONG CALLBACK fg_CountThrow(EXCEPTION_POINTERS *_pPointers)
	{
		constexpr DWORD c_CxxThrowCode = 0x20474343;
		if (_pPointers->ExceptionRecord->ExceptionCode == c_CxxThrowCode)
			++g_nThrows;
		return EXCEPTION_CONTINUE_SEARCH;
	}

	int fg_Cycles(std::uint32_t _Port, wchar_t const *_pSdkDirectory, int _nCycles)
	{
		// Wine's winmm leaves 12 registry keys and its crypt32 2 handles open each time they are unloaded; the host
		// keeps both loaded, as most hosts do, so that the counts show what the library leaves.
		if (!LoadLibraryW(L"winmm.dll") || !LoadLibraryW(L"crypt32.dll"))
			return 113;
		if (!AddVectoredExceptionHandler(1, &fg_CountThrow))
			return 120;
		long long nFewestThrows = -1;
		for (int iCycle = 1; iCycle <= _nCycles; ++iCycle)
		{
			long long const nThrowsBefore = g_nThrows.load();
			if (int Result = fg_Cycle(_Port, _pSdkDirectory))
			{
				std::printf("cycle %d failed %d\n", iCycle, Result);
				return Result;
			}
			long long const nThrows = g_nThrows.load() - nThrowsBefore;
			nFewestThrows = nFewestThrows < 0 || nThrows < nFewestThrows ? nThrows : nFewestThrows;
			if (iCycle == 1 || iCycle % 10 == 0)
				std::printf("cycle %d commit %llu handles %llu\n", iCycle, fg_CommittedPrivateBytes(), fg_OpenHandles());
			std::fflush(stdout);
		}
		std::printf("fewest throws in a cycle %lld\n", nFewestThrows);
		return 0;
	}
}

int wmain(int _nArguments, wchar_t **_ppArguments)
{
	if (_nArguments < 4)
		return 100;
	std::wstring Mode = _ppArguments[1];
	std::uint32_t Port = std::uint32_t(std::wcstoul(_ppArguments[2], nullptr, 10));
	wchar_t const *pSdkDirectory = _ppArguments[3];

	if (Mode == L"cycles")
		return _nArguments == 5 ? fg_Cycles(Port, pSdkDirectory, int(std::wcstol(_ppArguments[4], nullptr, 10))) : 100;
	if (Mode == L"unload")
		return fg_Cycle(Port, pSdkDirectory);
	if (Mode == L"callbackclose")
		return _nArguments == 5 ? fg_CallbackClose(Port, pSdkDirectory, _ppArguments[4]) : 100;
	if (Mode == L"closeelsewhere")
		return fg_CloseElsewhere(Port, pSdkDirectory);
	if (Mode == L"return")
		return fg_OpenTwiceAndReturn(Port, pSdkDirectory);
	if (Mode == L"crossclose")
		return _nArguments == 5 ? fg_CrossClose(Port, pSdkDirectory, _ppArguments[4]) : 100;
	if (Mode == L"fewindexes")
		return _nArguments == 5 ? fg_FewIndexes(Port, pSdkDirectory, int(std::wcstol(_ppArguments[4], nullptr, 10))) : 100;
	if (Mode == L"fewindexesafter")
		return _nArguments == 5 ? fg_FewIndexesAfterTheLoad(Port, pSdkDirectory, int(std::wcstol(_ppArguments[4], nullptr, 10))) : 100;
	if (Mode == L"forget")
	{
		if (int Result = fg_ForgetToClose(Port, pSdkDirectory))
			return Result;
		return fg_RaiseOwnExceptions();
	}
	if (Mode == L"survive")
	{
		if (int Result = fg_Cycle(Port, pSdkDirectory))
			return Result;
		return fg_RaiseOwnExceptions();
	}
	if (Mode != L"exit")
		return 105;
	CLibrary Library;
	if (int Result = fg_Load(Library))
		return Result;
	if (!fg_Open(Library, Port, pSdkDirectory))
		return 103;
	if (!GetModuleHandleW(L"QVTSdkImp.dll"))
		return 104;
	return 5;
}
