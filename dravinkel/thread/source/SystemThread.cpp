#include "dravinkel/thread/source/SystemThread.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"

#include <new>

namespace NDvk::NSys
{
	namespace
	{
		constexpr DWORD mc_SetThreadNameException = 0x406D1388;

		struct CThreadNameInfo
		{
			DWORD m_Type; // 0x1000
			LPCSTR m_pName;
			DWORD m_ThreadId;
			DWORD m_Flags;
		};

		// The guarded region of the naming exception: g++ has no __try, so a vectored handler continues past the
		// exception on the naming thread when the debugger passes it on.
		LONG WINAPI fg_ContinueNameException(EXCEPTION_POINTERS *_pPointers)
		{
			if (_pPointers->ExceptionRecord->ExceptionCode == mc_SetThreadNameException)
				return EXCEPTION_CONTINUE_EXECUTION;
			return EXCEPTION_CONTINUE_SEARCH;
		}

		void fg_FreeStartRecord(CThreadStartRecord *_pRecord)
		{
			_pRecord->~CThreadStartRecord();
			NMem::fg_FreeNonTracked(_pRecord);
		}

		[[noreturn]] void fg_ThrowSystem(char const *_pFunction, char const *_pCall, DWORD _Error)
		{
			DvkThrowFunction(NException::CExceptionSystemImplementation, _pFunction,
				NStr::fg_Format("Windows returned an error from {}: {}", _pCall, fg_GetWindowsErrorText(_Error)));
		}

		// A reference on the library that holds this code; null in a program, which is never unloaded.
		HMODULE fg_HoldThisLibrary()
		{
			HMODULE hModule = nullptr;
			if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
					reinterpret_cast<LPCWSTR>(&fp_ThreadStartRoutine), &hModule)
				|| hModule == GetModuleHandleW(nullptr))
			{
				return nullptr;
			}
			if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&fp_ThreadStartRoutine), &hModule))
				fg_ThrowSystem("NDvk::NSys::fg_Thread_Create", "GetModuleHandleExW", GetLastError());
			return hModule;
		}

		// The thread's end: with a held library the reference goes back in the system's code, which then ends the
		// thread, so that no instruction of the library runs after a release that unloads it.
		unsigned long fg_EndThread(HMODULE _hHeldModule, unsigned long _Result)
		{
			if (_hHeldModule)
				FreeLibraryAndExitThread(_hHeldModule, _Result);
			return _Result;
		}
	}

	int fg_Thread_MapPriority(umint _Priority)
	{
		if (_Priority < 0x2000)
			return THREAD_PRIORITY_IDLE;
		if (_Priority < 0x4000)
			return THREAD_PRIORITY_LOWEST;
		if (_Priority < 0x8000)
			return THREAD_PRIORITY_BELOW_NORMAL;
		if (_Priority < 0xC000)
			return THREAD_PRIORITY_NORMAL;
		if (_Priority < 0xE000)
			return THREAD_PRIORITY_ABOVE_NORMAL;
		if (_Priority < 0x10000)
			return THREAD_PRIORITY_HIGHEST;
		return THREAD_PRIORITY_TIME_CRITICAL;
	}

	void fp_SetThreadNameForDebugger(std::uint32_t _ThreadId, char const *_pName)
	{
		if (!NPEB::fg_IsDebuggerAttached())
			return;
		CThreadNameInfo Info = {0x1000, _pName ? _pName : "", _ThreadId, 0};
		void *pHandler = AddVectoredExceptionHandler(1, &fg_ContinueNameException);
		RaiseException(mc_SetThreadNameException, 0, sizeof(Info) / sizeof(ULONG_PTR), reinterpret_cast<ULONG_PTR const *>(&Info));
		if (pHandler)
			RemoveVectoredExceptionHandler(pHandler);
	}

	unsigned long __stdcall fp_ThreadStartRoutine(void *_pStartRecord)
	{
		auto *pRecord = static_cast<CThreadStartRecord *>(_pStartRecord);
		auto hHeldModule = static_cast<HMODULE>(pRecord->m_hHeldModule);
		if (pRecord->m_bCancelled)
		{
			fg_FreeStartRecord(pRecord);
			return fg_EndThread(hHeldModule, 0);
		}
		fp_SetThreadNameForDebugger(GetCurrentThreadId(), pRecord->m_Name.f_GetStr());
		FThreadProcedure pProcedure = pRecord->m_pProcedure;
		void *pArgument = pRecord->m_pArgument;
		fg_FreeStartRecord(pRecord);
		return fg_EndThread(hHeldModule, static_cast<unsigned long>(pProcedure(pArgument)));
	}

	void *fg_Thread_Create(FThreadProcedure _pProcedure, void *_pArgument, umint _Priority, umint _StackSize,
		NStr::CStrNonTracked const &_Name, umint _AffinityMask, std::uint32_t &o_ThreadId, bool _bHoldModule)
	{
		umint RecordSize = sizeof(CThreadStartRecord);
		auto *pRecord = ::new (NMem::fg_AllocNonTracked(RecordSize)) CThreadStartRecord{_pProcedure, _pArgument, _Name, false};
		try
		{
			if (_bHoldModule)
				pRecord->m_hHeldModule = fg_HoldThisLibrary();
		}
		catch (...)
		{
			fg_FreeStartRecord(pRecord);
			throw;
		}

		DWORD ThreadId = 0;
		HANDLE hThread = CreateThread(nullptr, _StackSize, &fp_ThreadStartRoutine, pRecord, CREATE_SUSPENDED, &ThreadId);
		if (!hThread)
		{
			DWORD Error = GetLastError();
			// The creator runs inside a call into the library, so this is never the library's last reference.
			if (pRecord->m_hHeldModule)
				FreeLibrary(static_cast<HMODULE>(pRecord->m_hHeldModule));
			fg_FreeStartRecord(pRecord);
			fg_ThrowSystem("NDvk::NSys::fg_Thread_Create", "CreateThread", Error);
		}

		// The suspended thread's environment block may appear only after a while. Without one the write below does
		// nothing and the thread registers without a parent.
		void *pTEB = nullptr;
		fg_QueryThreadEnvironmentBlock(hThread, pTEB);

		// The new thread reads its creator from its framework slot at attach; a failed write leaves it parentless.
		mint FrameworkIndex = fg_GetFrameworkThreadLocalIndex();
		if (FrameworkIndex >= 0)
			fg_SetThreadLocalForOtherThread(ThreadId, FrameworkIndex + 64, reinterpret_cast<void *>(umint(GetCurrentThreadId())));
		o_ThreadId = ThreadId;

		try
		{
			if (_AffinityMask && !SetThreadAffinityMask(hThread, _AffinityMask))
				fg_ThrowSystem("NDvk::NSys::fg_Thread_Create", "SetThreadAffinityMask", GetLastError());
			fg_Thread_SetPriority(hThread, _Priority);
		}
		catch (...)
		{
			// The thread exists but has run nothing: let it end at once, without the procedure, and take it down
			// with its start record so nothing is left behind.
			pRecord->m_bCancelled = true;
			ResumeThread(hThread);
			bool bLoaderLockHeld = false;
			if (!fg_IsLoaderLockHeld(bLoaderLockHeld) || !bLoaderLockHeld)
				WaitForSingleObject(hThread, INFINITE);
			CloseHandle(hThread);
			o_ThreadId = 0;
			throw;
		}

		ResumeThread(hThread);
		return hThread;
	}

	void fg_Thread_SetPriority(void *_hThread, umint _Priority)
	{
		if (!SetThreadPriority(_hThread, fg_Thread_MapPriority(_Priority)))
			fg_ThrowSystem("NDvk::NSys::fg_Thread_SetPriority", "SetThreadPriority", GetLastError());
	}

	void *fg_Thread_BeginDestroy(void *_hThread)
	{
		HANDLE hJoin = nullptr;
		if (!DuplicateHandle(GetCurrentProcess(), _hThread, GetCurrentProcess(), &hJoin, SYNCHRONIZE, FALSE, 0))
			fg_ThrowSystem("NDvk::NSys::fg_Thread_BeginDestroy", "DuplicateHandle", GetLastError());
		return hJoin;
	}

	void fg_Thread_Join(void *_hJoinHandle)
	{
		bool bHeld = false;
		if (fg_IsLoaderLockHeld(bHeld) && bHeld)
		{
			// The thread cannot end while this thread holds the loader lock.
			Sleep(10);
			return;
		}
		if (_hJoinHandle != INVALID_HANDLE_VALUE)
			WaitForSingleObject(_hJoinHandle, INFINITE);
	}

	void fg_Thread_SetNumaAffinity(void *_hThread, std::uint32_t _NumaNode)
	{
		COptionalApis &Apis = fg_OptionalApis();
		if (!Apis.m_pVirtualAllocExNuma)
			return;
		if (Apis.m_pGetNumaNodeProcessorMaskEx && Apis.m_pSetThreadGroupAffinity)
		{
			GROUP_AFFINITY Affinity = {};
			if (Apis.m_pGetNumaNodeProcessorMaskEx(USHORT(_NumaNode), &Affinity))
				Apis.m_pSetThreadGroupAffinity(_hThread, &Affinity, nullptr);
			return;
		}
		ULONGLONG Mask = 0;
		if (GetNumaNodeProcessorMask(UCHAR(_NumaNode), &Mask))
			SetThreadAffinityMask(_hThread, DWORD_PTR(Mask));
	}
}
