#include "dravinkel/core/source/platform/Startup.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/EmulatedThreadLocal.h"
#include "dravinkel/core/source/platform/FileChangeNotification.h"
#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/Registry.h"
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Random.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"
#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/thread/source/ThreadLocal.h"
#include "dravinkel/time/source/WakeupTimer.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace NDvk::NSys
{
	namespace
	{
		constinit CModuleStartup g_Startup;

		// The platform object's storage: it must not have a static initialiser of its own.
		alignas(CSystemWindowsMSVC) constinit unsigned char g_PlatformStorage[sizeof(CSystemWindowsMSVC)] = {};
		constinit bool g_bWindowClassRegistered = false;
		constexpr wchar_t gc_CrashDumpWindowClass[] = L"DravinkelCrashDumpWindowCache";
		constinit std::atomic<void (*)()> g_fSocketContextRelease{nullptr};

		HMODULE fg_ImageBase() noexcept
		{
			return NPEB::fg_At<HMODULE>(NPEB::fg_GetPEB(), 0x10);
		}

		umint fg_OwnThreadId() noexcept
		{
			return NThread::NPrivate::fg_CurrentThreadId();
		}

		// The creator's id that thread creation left in the framework index (0 when none).
		umint fg_ParentOfCallingThread() noexcept
		{
			mint FrameworkIndex = fg_GetFrameworkThreadLocalIndex();
			if (FrameworkIndex < 0)
				return 0;
			return reinterpret_cast<umint>(fg_Thread_GetLocal(FrameworkIndex + 64));
		}

		void fg_RegisterThread(umint _ThreadId, umint _ParentId) noexcept
		{
			try
			{
				::NDvk::NPrivate::fg_GetThreadLocalContext().f_RegisterThread(_ThreadId, _ParentId);
			}
			catch (...)
			{
				// A thread that could not be registered creates its values on first use.
			}
		}

		// A shut-down step that failed, on the standard error and the debugger's output: the log may be gone by now.
		void fg_ReportFailedStep(char const *_pStep, char const *_pWhat) noexcept
		{
			char Line[512];
			int Length = std::snprintf(Line, sizeof(Line), "Framework shut-down: %s failed: %s\r\n", _pStep, _pWhat);
			if (Length < 0)
				return;
			DWORD Written = 0;
			WriteFile(GetStdHandle(STD_ERROR_HANDLE), Line, DWORD(std::strlen(Line)), &Written, nullptr);
			OutputDebugStringA(Line);
		}

		// Runs one step of the shut-down. A step that throws is reported and the later steps still run: a step
		// skipped at a library's unload would leave its handlers, threads or handles with the host.
		template <typename tf_FStep>
		void fg_ShutdownStep(char const *_pStep, tf_FStep &&_fStep) noexcept
		{
			try
			{
				_fStep();
			}
			catch (NException::CExceptionBase const &_Exception)
			{
				try
				{
					fg_ReportFailedStep(_pStep, _Exception.f_GetErrorStrNonTracked().f_GetStr());
				}
				catch (...)
				{
					fg_ReportFailedStep(_pStep, "an exception whose text could not be read");
				}
			}
			catch (std::exception const &_Exception)
			{
				fg_ReportFailedStep(_pStep, _Exception.what());
			}
			catch (...)
			{
				fg_ReportFailedStep(_pStep, "an unknown exception");
			}
		}

		// The lazily built platform statics that the module shutdown ends before the run-time object's shutdown.
		void fg_ReleaseModuleStatics() noexcept
		{
			fg_ShutdownStep("the file-change context's release", [] { fg_ReleaseFileChangeContextStatic(); });
			if (void (*fRelease)() = g_fSocketContextRelease.load())
				fg_ShutdownStep("the socket context's release", fRelease);
		}

		// The module shutdown, for every caller: what the last VrxFreeLibraryExternal, the ExitProcess replacement,
		// a program's end after main and the framework's shut-down run. Nothing thrown may leave it: a participant
		// that fails is reported, and the exit or unload that asked for it goes on.
		mint fg_ModuleShutdownEntry()
		{
			CSystemWindowsMSVC *pPlatform = fg_GetPlatform();
			mint Result = 0;
			if (pPlatform)
				fg_ShutdownStep("the module shutdown", [&] { Result = pPlatform->f_ModuleShutdown(); });
			return Result;
		}

		[[noreturn]] void fg_InvalidDestructionSequence() noexcept
		{
			CFatalReport Report;
			Report.m_pMessage = "Invalid destruction sequence";
			fg_RaiseFatalReport(Report);
			if (!CSystemWindowsMSVC::fs_Get())
			{
				// Without a platform object there is no crash report; the reason still reaches the console.
				static constexpr char const c_Line[] = "Invalid destruction sequence\n";
				DWORD Written = 0;
				WriteFile(GetStdHandle(STD_ERROR_HANDLE), c_Line, DWORD(sizeof(c_Line) - 1), &Written, nullptr);
			}
			fg_TerminateProcessSilently(541);
		}

		// Threads by NtGetNextThread: each one suspended while it is registered.
		bool fg_RegisterByNextThread(COptionalApis &_Apis, umint _Self)
		{
			if (!_Apis.m_pNtGetNextThread || !_Apis.m_pGetThreadId)
				return false;
			HANDLE hThread = nullptr;
			HANDLE hNext = nullptr;
			while (_Apis.m_pNtGetNextThread(GetCurrentProcess(), hThread, 0x4A, 0, 0, &hNext) == 0)
			{
				if (hThread)
					CloseHandle(hThread);
				hThread = hNext;
				umint ThreadId = _Apis.m_pGetThreadId(hThread);
				if (ThreadId == 0 || ThreadId == _Self)
					continue;
				if (SuspendThread(hThread) == DWORD(-1))
					continue;
				fg_RegisterThread(ThreadId, _Self);
				ResumeThread(hThread);
			}
			if (hThread)
				CloseHandle(hThread);
			return true;
		}

		// Threads from the system's process list (class 5), when NtGetNextThread is missing.
		bool fg_RegisterBySystemInformation(COptionalApis &_Apis, umint _Self)
		{
			if (!_Apis.m_pNtQuerySystemInformation)
				return false;
			ULONG Needed = 0;
			_Apis.m_pNtQuerySystemInformation(5, nullptr, 0, &Needed);
			if (Needed == 0)
				return false;
			umint Size = umint(Needed) * 2;
			void *pBuffer = NMem::fg_AllocNonTracked(Size);
			bool bFound = false;
			if (_Apis.m_pNtQuerySystemInformation(5, pBuffer, ULONG(Size), &Needed) == 0)
			{
				// x64 records: next offset +0, thread count +4, process id +0x50; threads from +0x100, 0x50 bytes
				// each, with the thread id at +0x30 and the state at +0x44.
				auto *pRecord = static_cast<std::uint8_t *>(pBuffer);
				umint ProcessId = GetCurrentProcessId();
				for (;;)
				{
					if (NPEB::fg_At<umint>(pRecord, 0x50) == ProcessId)
					{
						bFound = true;
						std::uint32_t nThreads = NPEB::fg_At<std::uint32_t>(pRecord, 4);
						for (std::uint32_t i = 0; i < nThreads; ++i)
						{
							std::uint8_t *pThread = pRecord + 0x100 + umint(i) * 0x50;
							umint ThreadId = NPEB::fg_At<umint>(pThread, 0x30);
							if (ThreadId != _Self && NPEB::fg_At<std::uint32_t>(pThread, 0x44) != 4)
								fg_RegisterThread(ThreadId, _Self);
						}
						break;
					}
					std::uint32_t Next = NPEB::fg_At<std::uint32_t>(pRecord, 0);
					if (Next == 0)
						break;
					pRecord += Next;
				}
			}
			NMem::fg_FreeNonTracked(pBuffer);
			return bFound;
		}

		void fg_RegisterBySnapshot(umint _Self)
		{
			HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
			if (hSnapshot == INVALID_HANDLE_VALUE)
				return;
			THREADENTRY32 Entry = {};
			Entry.dwSize = sizeof(Entry);
			DWORD ProcessId = GetCurrentProcessId();
			for (BOOL bMore = Thread32First(hSnapshot, &Entry); bMore; bMore = Thread32Next(hSnapshot, &Entry))
			{
				if (Entry.dwSize > 15 && Entry.th32OwnerProcessID == ProcessId && Entry.th32ThreadID != _Self)
					fg_RegisterThread(Entry.th32ThreadID, _Self);
				Entry.dwSize = sizeof(Entry);
			}
			CloseHandle(hSnapshot);
		}
	}

	CModuleStartup &fg_GetModuleStartup() noexcept
	{
		return g_Startup;
	}
	mint fg_GetStartupCounter() noexcept
	{
		return fg_GetModuleState().m_StartupCounter.load();
	}
	bool fg_IsLibraryModule() noexcept
	{
		return g_Startup.m_bLibrary != 0;
	}
	HMODULE fg_GetModuleInstance() noexcept
	{
		return g_Startup.m_hInstance;
	}
	bool fg_IsShutdownDone() noexcept
	{
		return g_Startup.m_bShutdownDone.load() != 0;
	}
	bool fg_IsExitExpected() noexcept
	{
		return fg_GetModuleState().m_bExitExpected.load() != 0;
	}
	bool fg_IsExitQuiet() noexcept
	{
		return fg_GetModuleState().m_bExitQuiet.load() != 0;
	}
	void fg_SetExitExpected() noexcept
	{
		fg_GetModuleState().m_bExitQuiet.store(1);
		fg_GetModuleState().m_bExitExpected.store(1);
	}
	bool fg_IsStaticDestruction() noexcept
	{
		return g_Startup.m_bStaticDestruction.load() != 0;
	}
	CSystemWindowsMSVC *fg_GetPlatform() noexcept
	{
		return CSystemWindowsMSVC::fs_Get();
	}

	// Thread-local-storage callback

	void NTAPI fg_TlsCallback(void *_hModule, DWORD _Reason, void *)
	{
		if (g_Startup.m_bStartRefused)
			return;
		switch (_Reason)
		{
		case DLL_PROCESS_ATTACH:
			fg_EarlyInit(static_cast<HMODULE>(_hModule));
			break;
		case DLL_THREAD_ATTACH:
			{
				if (g_Startup.m_bShutdownDone.load())
					break;
				while (fg_GetModuleState().m_StartupCounter.load() < 2)
					Sleep(1);
				umint Parent = fg_ParentOfCallingThread();
				if (g_Startup.m_bLibrary)
				{
					try
					{
						NMem::fg_MemManThreadAttach(fg_OwnThreadId(), Parent);
					}
					catch (...)
					{
					}
				}
				::NDvk::NPrivate::fg_ThreadLocalThreadAttach();
			}
			break;
		case DLL_THREAD_DETACH:
			if (!g_Startup.m_bShutdownDone.load() && !g_Startup.m_bLibrary)
				::NDvk::NPrivate::fg_ThreadLocalThreadDetach();
			// A library's threads give back the heap use they held since their first allocation (a program's do so
			// from their exit callback).
			if (g_Startup.m_bLibrary && !g_Startup.m_bShutdownDone.load())
				NMem::fg_MemManThreadDetach();
			break;
		case DLL_PROCESS_DETACH:
			fg_SetProcessDetaching(true);
			if (!g_Startup.m_bShutdownDone.load() && !g_Startup.m_bLibrary && !fp_OtherThreadsRegistered())
				fp_ShutdownFramework();
			break;
		}
	}

	// Start-up

	bool fg_EarlyInit(HMODULE _hModule)
	{
		mint Expected = 0;
		if (!fg_GetModuleState().m_StartupCounter.compare_exchange_strong(Expected, 1))
			return false;
		if (!fg_CPU_HasSSE2())
		{
			MessageBoxW(nullptr,
				L"Your computer does not meet the minimum system requirements for this application.\n\nPlease upgrade or use a newer computer.",
				L"Dravinkel based application", MB_ICONHAND);
			fg_SetExitExpected();
			fg_TerminateProcessSilently(0);
		}
		fp_InitLoaderLockQuery();
		fp_StartFramework(_hModule);
		return true;
	}

	void fp_StartFramework(HMODULE _hModule)
	{
		fp_BindOptionalApis();
		HMODULE hImage = fg_ImageBase();
		if (_hModule && _hModule != hImage)
		{
			g_Startup.m_bLibrary = 1;
			g_Startup.m_hInstance = _hModule;
		}
		else
		{
			g_Startup.m_bLibrary = 0;
			g_Startup.m_hInstance = hImage;
		}
		// From here on this module's thread notifications come from the start-up, after the memory manager's.
		::NDvk::NPrivate::fg_ThreadNotificationsFromStartup();
		if (!g_Startup.m_bPlatformInitialised.load())
			fp_InitPlatform();
		fg_RegisterThread(fg_OwnThreadId(), 0);
		fp_RegisterRunningThreads();
		fg_GetModuleState().m_StartupCounter.fetch_add(1);
		NMem::fg_AllowCleanupThreads();
		if (CSystemWindowsMSVC *pPlatform = fg_GetPlatform())
			pPlatform->f_InstallCrashHandling();
		fg_GetModuleState().m_StartupCounter.fetch_add(1);
	}

	void fp_InitPlatform()
	{
		std::uint32_t Expected = 0;
		if (!g_Startup.m_bPlatformInitialised.compare_exchange_strong(Expected, 1))
			return;
		fg_InitPageSizes();
		if (fg_GetFrameworkThreadLocalIndex() < 0)
			fg_SetFrameworkThreadLocalIndex(fg_Thread_AllocLocal());
		fp_InterceptExitFunctions(g_Startup.m_hInstance);

		auto *pPlatform = new (g_PlatformStorage) CSystemWindowsMSVC(g_Startup.m_bLibrary != 0);
		::NDvk::NPrivate::fg_GetThreadLocalContext();
		WNDCLASSW Class = {};
		Class.lpfnWndProc = &DefWindowProcW;
		Class.hInstance = g_Startup.m_hInstance;
		Class.lpszClassName = gc_CrashDumpWindowClass;
		g_bWindowClassRegistered = RegisterClassW(&Class) != 0;
		// The run-time services below find the object through the singleton, so it is recorded before them.
		CFrameworkRuntime::fs_SetSingleton(pPlatform);

		NTime::fg_GetWakeupTimer();
		fg_SetModuleShutdown(&fg_ModuleShutdownEntry);

		// The run-time object's start-up step.
		pPlatform->f_RaiseStartCount();
		pPlatform->f_SetCommandLine(fg_GetCommandLineArguments());
		pPlatform->f_SetProgramDirectory(fg_GetProgramDirectory());
		CVirtualMachineInfo VirtualMachine;
		fg_GetVirtualMachineName(VirtualMachine);
		pPlatform->f_SetVirtualMachine(VirtualMachine.m_bIsVirtualMachine, VirtualMachine.m_pName);
		try
		{
			NLog::fg_SetupLog(*pPlatform);
		}
		catch (...)
		{
			// A log that cannot be set up leaves the module without one; the module still runs.
		}

		if (fg_GetModuleReferenceCount() == -1)
			pPlatform->f_InstallVectoredHandler();
	}

	void fp_RegisterRunningThreads()
	{
		umint Self = fg_OwnThreadId();
		COptionalApis &Apis = fg_OptionalApis();
		if (fg_RegisterByNextThread(Apis, Self))
			return;
		if (fg_RegisterBySystemInformation(Apis, Self))
			return;
		fg_RegisterBySnapshot(Self);
	}

	bool fp_OtherThreadsRegistered()
	{
		if (g_Startup.m_bOtherThreadsComputed)
			return g_Startup.m_bOtherThreadsAnswer != 0;
		mint nRegistered = 0;
		bool bUnreachable = false;
		COptionalApis &Apis = fg_OptionalApis();
		try
		{
			auto fCount = [&](umint _ThreadId)
			{
				++nRegistered;
				HANDLE hThread = OpenThread(0x48, FALSE, DWORD(_ThreadId));
				if (!hThread)
				{
					bUnreachable = true;
					return;
				}
				std::uint8_t Basic[48] = {};
				ULONG Returned = 0;
				if (!Apis.m_pNtQueryInformationThread
					|| Apis.m_pNtQueryInformationThread(hThread, 0, Basic, sizeof(Basic), &Returned) != 0)
				{
					bUnreachable = true;
				}
				CloseHandle(hThread);
			};
			auto &Context = ::NDvk::NPrivate::fg_GetThreadLocalContext();
			// At process end the system has ended the other threads wherever they were: a lock one of them held is
			// never given back, and waiting for it would keep the process from ending. Such a thread counts as one
			// that cannot be reached.
			if (fg_IsProcessEnding())
				bUnreachable = !Context.f_TryForEachThread(fCount) || bUnreachable;
			else
				Context.f_ForEachThread(fCount);
		}
		catch (...)
		{
			bUnreachable = true;
		}
		g_Startup.m_bOtherThreadsAnswer = (nRegistered > 1 || bUnreachable) ? 1 : 0;
		g_Startup.m_bOtherThreadsComputed = 1;
		return g_Startup.m_bOtherThreadsAnswer != 0;
	}

	// Shut-down

	void fp_DestroyStatics()
	{
		if (!fg_GetModuleState().m_bExitExpected.load())
			fg_InvalidDestructionSequence();
		if (!g_Startup.m_bPlatformInitialised.load() || g_Startup.m_bShutdownDone.load())
			return;
		g_Startup.m_bStaticDestruction.store(1);
		CFrameworkRuntime::fs_RunExitCallbacks(CFrameworkRuntime::fs_GetExitCallbacks(), CFrameworkRuntime::mc_DefaultExitPriority);
	}

	void fp_ShutdownFramework()
	{
		if (!fg_GetModuleState().m_bExitExpected.load())
			fg_InvalidDestructionSequence();
		CSystemWindowsMSVC *pPlatform = fg_GetPlatform();
		if (!g_Startup.m_bPlatformInitialised.load() || g_Startup.m_bShutdownDone.load() || !pPlatform)
			return;
		fg_ModuleShutdownEntry();
		g_Startup.m_bShutdownDone.store(1);
		CFrameworkRuntime::fs_RunExitCallbacks();
		if (pPlatform->f_RemoveUser() > 0)
			return;
		fg_ShutdownStep("the crash-dump windows' removal", [&] { pPlatform->f_DestroyCrashDumpWindows(); });
		if (g_bWindowClassRegistered)
			UnregisterClassW(gc_CrashDumpWindowClass, g_Startup.m_hInstance);
		g_bWindowClassRegistered = false;
		fg_ShutdownStep("the crash handling's shut-down", [&] { pPlatform->f_ShutdownCrashHandling(); });
		pPlatform->~CSystemWindowsMSVC();
		mint FrameworkIndex = fg_GetFrameworkThreadLocalIndex();
		if (g_Startup.m_bLibrary)
		{
			// A library's indexes, per-thread tables and handles go back to the process that outlives it.
			::NDvk::NPrivate::fg_DestroyThreadLocalContext();
			NThread::NPrivate::fg_ReleaseEventLinks();
			// Locks that outlive the shut-down, or were contended again after their static's destructor, keep the
			// semaphore that contention made: the process that goes on gets each back.
			NThread::NPrivate::CMutualCore::fs_CloseEverySemaphore();
			if (FrameworkIndex >= 0)
			{
				fg_SetFrameworkThreadLocalIndex(-1);
				try
				{
					fg_Thread_FreeLocal(FrameworkIndex);
				}
				catch (...)
				{
				}
			}
			NMem::fg_DestroyLibraryManager();
			// Last: any step before may have used a thread-local variable (a caught throw does). Only at an unload:
			// at process end this thread's fiber callbacks and other libraries' detach may still come in.
			if (!g_Startup.m_bProcessEnd)
				fg_EmulatedThreadLocal_Release();
		}
	}

	// Program and library entries

	void fp_ExitAfterMain(int _Result)
	{
		fg_SetExitExpected();
		// The C runtime's exit handlers and static destructors, without leaving the process.
		_cexit();
		fp_DestroyStatics();
		// What the ExitProcess replacement and then process detach would do; a program's own thread callback never
		// sees process detach here, so the entry runs it.
		fg_ModuleShutdownEntry();
		fg_SetProcessDetaching(true);
		if (!g_Startup.m_bShutdownDone.load() && !fp_OtherThreadsRegistered())
			fp_ShutdownFramework();
		if (FExitProcess pExit = fg_GetSavedExitProcess())
			pExit(UINT(_Result));
		ExitProcess(UINT(_Result));
	}

	bool fp_ReserveLibraryStart() noexcept
	{
		// Twice what the framework, its memory manager, the C++ run time and the library's own start take (about 16
		// for the SDK library, which takes at its load all that its sessions need), the rest room for what the
		// host's own threads take meanwhile. Fewer left, and one of them would fail deep inside the start, where the
		// process could only end.
		constexpr int c_nIndexes = 32;
		// The storage of thread-local variables takes its index now: at its first use a failure could not be reported.
		if (fg_Thread_HasFreeIndexes(c_nIndexes) && fg_EmulatedThreadLocal_TakeIndex())
			return true;
		g_Startup.m_bStartRefused = 1;
		return false;
	}

	BOOL fp_LibraryEntry(HINSTANCE _hInstance, DWORD _Reason, void *_pReserved, BOOL (WINAPI *_fRuntimeEntry)(HANDLE, DWORD, void *))
	{
		// A library that refused its start runs nothing, not even the C runtime's entry; the loader then unloads it.
		if (g_Startup.m_bStartRefused)
			return _Reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
		if (_Reason == DLL_PROCESS_DETACH)
			g_Startup.m_bProcessEnd = _pReserved || fg_IsProcessEnding() ? 1 : 0;
		// At process end with other framework threads still registered, the module's state stays as it is.
		if (_Reason == DLL_PROCESS_DETACH && !g_Startup.m_bShutdownDone.load() && _pReserved && fp_OtherThreadsRegistered())
			return TRUE;
		fg_TlsCallback(_hInstance, _Reason, _pReserved);
		switch (_Reason)
		{
		case DLL_PROCESS_ATTACH:
			fg_EarlyInit(_hInstance);
			fp_CountLibraryModule();
			return _fRuntimeEntry(_hInstance, _Reason, _pReserved);
		case DLL_THREAD_DETACH:
			{
				BOOL bResult = _fRuntimeEntry(_hInstance, _Reason, _pReserved);
				if (!g_Startup.m_bShutdownDone.load())
					::NDvk::NPrivate::fg_ThreadLocalThreadDetach();
				fg_EmulatedThreadLocal_ThreadEnd();
				return bResult;
			}
		case DLL_PROCESS_DETACH:
			{
				// The library's entry function, then the C runtime's detach with its exit table (static destructors).
				BOOL bResult = _fRuntimeEntry(_hInstance, _Reason, _pReserved);
				fg_SetExitExpected();
				fp_DestroyStatics();
				fp_ShutdownFramework();
				return bResult;
			}
		default:
			return _fRuntimeEntry(_hInstance, _Reason, _pReserved);
		}
	}

	// Platform object

	void CSystemWindowsMSVC::fs_SetSocketContextRelease(void (*_fRelease)()) noexcept
	{
		g_fSocketContextRelease.store(_fRelease);
	}

	int CSystemWindowsMSVC::f_ModuleShutdown()
	{
		if (NThread::CThread *pThread = m_pAuxiliaryThread0)
		{
			m_pAuxiliaryThread0 = nullptr;
			delete pThread;
		}
		std::exception_ptr pFirstFault;
		bool bFirstPass = true;
		for (;;)
		{
			m_ContextListLock.f_Lock();
			if (m_ContextList.f_IsEmpty())
			{
				m_ContextListLock.f_Unlock();
				break;
			}
			if (bFirstPass)
			{
				fp_NotifyContexts(pFirstFault);
				bFirstPass = false;
			}
			m_ContextListLock.f_Unlock();
			// At process end the participants' threads are gone: none of them would ever leave the list.
			if (fg_IsProcessEnding())
				break;
			Sleep(1);
		}
		{
			NThread::TCScopeLock Lock(m_AuxiliaryThread1Lock);
			if (NThread::CThread *pThread = m_pAuxiliaryThread1)
			{
				m_pAuxiliaryThread1 = nullptr;
				delete pThread;
			}
		}
		fg_ReleaseModuleStatics();
		fp_StopFilterPoller();
		int Result = f_Shutdown();
		// The rest of the shutdown has run; the caller hears of the participant that failed.
		if (pFirstFault)
			std::rethrow_exception(pFirstFault);
		return Result;
	}

	void CSystemWindowsMSVC::fp_NotifyContexts(std::exception_ptr &o_pFirstFault) noexcept
	{
		CContextEntry *pNext = nullptr;
		for (CContextEntry *pEntry = m_ContextList.f_GetFirst(); pEntry; pEntry = pNext)
		{
			pNext = m_ContextList.f_GetNext(*pEntry);
			{
				NThread::TCScopeLock Lock(pEntry->m_Lock);
				pEntry->m_bRunning = 0;
			}
			if (!pEntry->m_fNotify)
				continue;
			try
			{
				pEntry->m_fNotify(*pEntry, 1);
			}
			catch (...)
			{
				// A participant whose notification threw cannot be trusted to leave the list: it is dropped so that
				// the wait for the list to empty ends.
				CContextList::f_Unlink(*pEntry);
				if (!o_pFirstFault)
					o_pFirstFault = std::current_exception();
			}
		}
	}
}
