/*
 * Manages thread-local slots by reaching into the process's TLS bitmaps and each thread's
 * environment block directly, instead of going only through TlsAlloc. Indexes come from the plain
 * or expansion bitmap under the PEB lock. Values below 64 live in the block's own slot array;
 * higher ones live in a per-thread array of 1024 pointers that is created on demand. To reach
 * another thread, the code opens it, suspends it, finds its block through
 * NtQueryInformationThread, touches the slot and resumes it, and it never allocates or formats
 * errors while that thread is suspended.
 */
#include "dravinkel/thread/source/SystemThreadLocal.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/string/source/Format.h"

#include <atomic>

extern "C" ULONG NTAPI RtlNtStatusToDosError(LONG _Status);

namespace NDvk::NSys
{
	namespace
	{
		// A Windows index is the expansion index plus mc_PlainSlots: expansion index 5 is Windows
		// index 69, and expansion index 1023 is Windows index 1087.
		constexpr mint mc_PlainSlots = 64;
		constexpr mint mc_ExpansionSlots = 1024;
		// With 8-byte pointers this is 8192 bytes, the size of every expansion array this file
		// allocates.
		constexpr umint mc_ExpansionArrayBytes = mc_ExpansionSlots * sizeof(void *);
		constexpr DWORD mc_OtherThreadAccess = THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME; // 0x4A
		constexpr ULONG mc_ThreadBasicInformation = 0;

		// Starts at -1 so that fg_Thread_Create skips the creator-id write until the framework has
		// set an index.
		std::atomic<mint> g_FrameworkIndex{-1};

		// Only m_pTebBaseAddress is read from what the query fills in; the static_assert holds the
		// buffer at 48 bytes.
		struct CThreadBasicInformation
		{
			LONG m_ExitStatus;
			void *m_pTebBaseAddress;
			void *m_ClientId[2];
			umint m_AffinityMask;
			LONG m_Priority;
			LONG m_BasePriority;
		};
		static_assert(sizeof(CThreadBasicInformation) == 48);

		// Returns a reference so a caller can install a new array in the block as well as read the
		// current one.
		void **&fg_ExpansionArray(void *_pTEB)
		{
			return NPEB::fg_At<void **>(_pTEB, NPEB::mc_TEB_TlsExpansionSlots);
		}
		void **fg_PlainSlots(void *_pTEB)
		{
			return &NPEB::fg_At<void *>(_pTEB, NPEB::mc_TEB_TlsSlots);
		}

		// Body of the two Alloc functions, under the PEB lock that the system's own TlsAlloc takes too.
		mint fp_AllocTlsIndex(bool _bExpansion)
		{
			COptionalApis &Apis = fg_OptionalApis();
			std::uint8_t *pPEB = NPEB::fg_GetPEB();
			std::uint8_t *pTEB = NPEB::fg_GetTEB();
			mint Result = -1;
			// Holding the PEB lock makes the bit search, the bit set and the slot clear one step
			// against other allocations in the process.
			Apis.m_pRtlAcquirePebLock();
			if (!_bExpansion)
			{
				// Searches from bit 0 for one clear bit and sets it; 0xFFFFFFFF means the bitmap
				// is full. Only the calling thread's slot is cleared.
				ULONG Index = Apis.m_pRtlFindClearBitsAndSet(NPEB::fg_At<void *>(pPEB, NPEB::mc_PEB_TlsBitmap), 1, 0);
				if (Index != 0xFFFFFFFF)
				{
					fg_PlainSlots(pTEB)[Index] = nullptr;
					Result = Index;
				}
			}
			else
			{
				void *pBitmap = NPEB::fg_At<void *>(pPEB, NPEB::mc_PEB_TlsExpansionBitmap);
				ULONG Index = Apis.m_pRtlFindClearBitsAndSet(pBitmap, 1, 0);
				if (Index == 0xFFFFFFFF)
					SetLastError(ERROR_NO_MORE_ITEMS);
				else
				{
					void **&pArray = fg_ExpansionArray(pTEB);
					// The calling thread may have no expansion array yet; a zeroed one is made
					// here so that the clear below has somewhere to write.
					if (!pArray)
						pArray = static_cast<void **>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, mc_ExpansionArrayBytes));
					if (!pArray)
					{
						// Without an array the bit is cleared again, so a failed allocation keeps
						// no index.
						Apis.m_pRtlClearBits(pBitmap, Index, 1);
						SetLastError(ERROR_NOT_ENOUGH_MEMORY);
					}
					else
					{
						pArray[Index] = nullptr;
						Result = Index;
					}
				}
			}
			Apis.m_pRtlReleasePebLock();
			return Result;
		}
	}

	namespace
	{
		// A thread that has ended, its object kept alive by an open handle, has no storage left (its environment
		// block is gone): it reads as null like a thread whose id is gone, and nothing is written into it.
		bool fg_HasEnded(HANDLE _hThread)
		{
			DWORD ExitCode = STILL_ACTIVE;
			return GetExitCodeThread(_hThread, &ExitCode) && ExitCode != STILL_ACTIVE;
		}
	}

	bool fg_QueryThreadEnvironmentBlock(void *_hThread, void *&o_pTEB)
	{
		// The block appears once the new thread has been set up by the system, also while it stays suspended.
		auto pQuery = fg_OptionalApis().m_pNtQueryInformationThread;
		// Up to 1100 tries: the first 100 only yield (Sleep(0)) and the next 1000 sleep about 1 ms
		// each, which gives roughly one second in all.
		for (int Try = 0; Try < 1100; ++Try)
		{
			CThreadBasicInformation Info = {};
			ULONG Returned = 0;
			LONG Status = pQuery(_hThread, mc_ThreadBasicInformation, &Info, sizeof(Info), &Returned);
			// A negative NTSTATUS is a failure; it is turned into a Win32 code so that callers can
			// read it with GetLastError.
			if (Status < 0)
			{
				SetLastError(RtlNtStatusToDosError(Status));
				return false;
			}
			if (Info.m_pTebBaseAddress)
			{
				o_pTEB = Info.m_pTebBaseAddress;
				return true;
			}
			Sleep(Try < 100 ? 0 : 1);
		}
		SetLastError(ERROR_INVALID_HANDLE);
		return false;
	}

	namespace
	{
		mint fp_AllocOrThrow(bool _bExpansion, char const *_pFunction, char const *_pMessage)
		{
			// A negative result means no free bit, or no memory for the expansion array.
			mint Index = fp_AllocTlsIndex(_bExpansion);
			if (Index < 0)
				DvkThrowFunction(NException::CExceptionSystemImplementation, _pFunction, _pMessage);
			return Index;
		}

		void fp_FreeOrThrow(mint _WindowsIndex, char const *_pFunction, char const *_pMessage)
		{
			if (!TlsFree(DWORD(_WindowsIndex)))
				DvkThrowFunction(NException::CExceptionSystemImplementation, _pFunction, _pMessage);
		}

		// The calling thread through TlsSetValue, another thread through the other-thread write.
		void fp_SetOrThrow(std::uint32_t _ThreadId, mint _WindowsIndex, void *_pValue, char const *_pFunction, char const *_pMessage)
		{
			if (_ThreadId != GetCurrentThreadId())
			{
				fg_SetThreadLocalForOtherThread(_ThreadId, _WindowsIndex, _pValue);
				return;
			}
			if (!TlsSetValue(DWORD(_WindowsIndex), _pValue))
				DvkThrowFunction(NException::CExceptionSystemImplementation, _pFunction, _pMessage);
		}
	}

	mint fg_Thread_AllocLocal()
	{
		return fp_AllocOrThrow(true, "NDvk::NSys::fg_Thread_AllocLocal", "Thread_AllocStorage: Out of indices");
	}

	void fg_Thread_FreeLocal(mint _ExpansionIndex)
	{
		// TlsFree takes the Windows index, so the expansion index is shifted back up by 64.
		fp_FreeOrThrow(_ExpansionIndex + mc_PlainSlots, "NDvk::NSys::fg_Thread_FreeLocal", "Thread_FreeStorage: Failed to free Thread Storage Index");
	}

	void fg_Thread_SetLocal(std::uint32_t _ThreadId, mint _ExpansionIndex, void *_pValue)
	{
		fp_SetOrThrow(_ThreadId, _ExpansionIndex + mc_PlainSlots, _pValue, "NDvk::NSys::fg_Thread_SetLocal",
			"Thread_FreeStorage: Failed to set Thread Storage Value");
	}

	mint fg_Thread_AllocLocalFast()
	{
		return fp_AllocOrThrow(false, "NDvk::NSys::fg_Thread_AllocLocalFast", "fg_Thread_AllocLocalFast: Out of indices");
	}

	void fg_Thread_FreeLocalFast(mint _Index)
	{
		fp_FreeOrThrow(_Index, "NDvk::NSys::fg_Thread_FreeLocalFast", "fg_Thread_FreeLocalFast: Failed to free Thread Storage Index");
	}

	void fg_Thread_SetLocalFast(std::uint32_t _ThreadId, mint _Index, void *_pValue)
	{
		fp_SetOrThrow(_ThreadId, _Index, _pValue, "NDvk::NSys::fg_Thread_SetLocalFast", "fg_Thread_SetLocalFast: Failed to set Thread Storage Value");
	}

	bool fg_Thread_HasFreeIndexes(int _nIndexes) noexcept
	{
		// Indexes are really taken with TlsAlloc and then all freed, so the answer holds only for
		// that moment. A request above 64 stops at 64 and returns false; a request of 0 returns
		// true.
		DWORD Taken[mc_MostFreeIndexesAsked];
		int nTaken = 0;
		while (nTaken < _nIndexes && nTaken < mc_MostFreeIndexesAsked && (Taken[nTaken] = TlsAlloc()) != TLS_OUT_OF_INDEXES)
			++nTaken;
		bool const bEnough = nTaken == _nIndexes;
		for (int i = 0; i < nTaken; ++i)
			TlsFree(Taken[i]);
		return bEnough;
	}

	void *fg_Thread_GetLocal(mint _WindowsIndex)
	{
		std::uint8_t *pTEB = NPEB::fg_GetTEB();
		// A plain read of the calling thread's own block, with no lock and no system call. For
		// example, Windows index 70 reads entry 6 of the expansion array.
		if (_WindowsIndex < mc_PlainSlots)
			return fg_PlainSlots(pTEB)[_WindowsIndex];
		void **pArray = fg_ExpansionArray(pTEB);
		return pArray ? pArray[_WindowsIndex - mc_PlainSlots] : nullptr;
	}

	int fg_SetThreadLocalForOtherThread(std::uint32_t _ThreadId, mint _WindowsIndex, void *_pValue)
	{
		// A thread that suspended itself would never resume: the calling thread writes its own block.
		if (_ThreadId == GetCurrentThreadId())
			return _WindowsIndex < mc_PlainSlots + mc_ExpansionSlots && TlsSetValue(DWORD(_WindowsIndex), _pValue) ? 1 : 0;
		// For the calling thread, the range check comes first and then TlsSetValue; the result is
		// 1 on success and 0 otherwise.
		HANDLE hThread = OpenThread(mc_OtherThreadAccess, FALSE, _ThreadId);
		if (!hThread)
			return 0;
		// An ended thread gets no write, yet CloseHandle's nonzero result is returned just as on
		// success.
		if (fg_HasEnded(hThread))
			return CloseHandle(hThread);
		// Nothing is allocated while the thread is suspended: it may hold the heap's lock. The expansion array it
		// may lack is allocated beforehand and given back when the thread has one.
		bool bExpansion = _WindowsIndex >= mc_PlainSlots && _WindowsIndex < mc_PlainSlots + mc_ExpansionSlots;
		// The array is allocated only for expansion indexes. It is freed after the resume if the
		// thread already had one or if the write never happened.
		void **pNewArray = bExpansion ? static_cast<void **>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, mc_ExpansionArrayBytes)) : nullptr;
		bool bSuspended = SuspendThread(hThread) != DWORD(-1);
		void *pTEB = nullptr;
		// If the suspend or the block query fails, nothing is written, but the thread is still
		// resumed when needed and the handle is closed.
		if (bSuspended && fg_QueryThreadEnvironmentBlock(hThread, pTEB))
		{
			if (_WindowsIndex < mc_PlainSlots)
				fg_PlainSlots(pTEB)[_WindowsIndex] = _pValue;
			else if (bExpansion)
			{
				void **&pArray = fg_ExpansionArray(pTEB);
				if (!pArray)
				{
					pArray = pNewArray;
					pNewArray = nullptr;
				}
				if (pArray)
					pArray[_WindowsIndex - mc_PlainSlots] = _pValue;
			}
		}
		if (bSuspended)
			ResumeThread(hThread);
		if (pNewArray)
			HeapFree(GetProcessHeap(), 0, pNewArray);
		// The result is CloseHandle's, so it can be nonzero even when no value was written.
		return CloseHandle(hThread);
	}

	void *fg_GetThreadLocalForOtherThread(std::uint32_t _ThreadId, mint _WindowsIndex)
	{
		if (_ThreadId == GetCurrentThreadId())
			return _WindowsIndex < mc_PlainSlots + mc_ExpansionSlots ? fg_Thread_GetLocal(_WindowsIndex) : nullptr;
		HANDLE hThread = OpenThread(mc_OtherThreadAccess, FALSE, _ThreadId);
		if (!hThread)
			return nullptr;
		if (fg_HasEnded(hThread))
		{
			CloseHandle(hThread);
			return nullptr;
		}
		// While the thread is suspended only its block is read: the error text is made after the resume, since the
		// thread may hold a lock that making it takes.
		void *pValue = nullptr;
		char const *pFailedCall = nullptr;
		DWORD Error = 0;
		// A failed suspend is recorded and not thrown here, so the handle is always closed before
		// any exception.
		bool bSuspended = SuspendThread(hThread) != DWORD(-1);
		if (!bSuspended)
		{
			Error = GetLastError();
			pFailedCall = "SuspendThread: ";
		}
		else
		{
			void *pTEB = nullptr;
			if (!fg_QueryThreadEnvironmentBlock(hThread, pTEB))
			{
				Error = GetLastError();
				pFailedCall = "NtQueryInformationThread: ";
			}
			else if (_WindowsIndex < mc_PlainSlots)
				pValue = fg_PlainSlots(pTEB)[_WindowsIndex];
			else if (_WindowsIndex < mc_PlainSlots + mc_ExpansionSlots)
			{
				void **pArray = fg_ExpansionArray(pTEB);
				if (pArray)
					pValue = pArray[_WindowsIndex - mc_PlainSlots];
			}
		}
		if (bSuspended)
			ResumeThread(hThread);
		// A thread that ended meanwhile refuses the suspension.
		bool bEnded = !bSuspended && fg_HasEnded(hThread);
		CloseHandle(hThread);
		if (pFailedCall)
		{
			if (bEnded || fg_IsProcessDetaching())
				return nullptr;
			std::int64_t ThreadId = _ThreadId;
			DvkThrowFunction(NException::CException, "fg_GetThreadLocalForOtherThread",
				NStr::fg_Format("Failed to get thread storage for another thread ({}): {}{}", ThreadId, pFailedCall, fg_GetWindowsErrorText(Error)));
		}
		return pValue;
	}

	void fg_SetFrameworkThreadLocalIndex(mint _ExpansionIndex)
	{
		// A sequentially consistent store; fg_Thread_Create reads this value from other threads
		// when it writes the creator's id.
		g_FrameworkIndex.store(_ExpansionIndex);
	}

	mint fg_GetFrameworkThreadLocalIndex()
	{
		return g_FrameworkIndex.load();
	}
}
