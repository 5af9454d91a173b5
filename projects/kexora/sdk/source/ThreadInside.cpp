#include "projects/kexora/sdk/source/ThreadInside.h"

#include "dravinkel/core/source/platform/SlimLock.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/thread/source/SystemThread.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"
#include "projects/kexora/sdk/source/ContainedCall.h"

#include <windows.h>

#include <atomic>
#include <initializer_list>

namespace NKXSdkHandles
{
	namespace
	{
		// The thread's innermost stay; taken at the library's load (else at the first stay) and given back when the
		// library ends.
		std::atomic<DWORD> g_InsideSlot{TLS_OUT_OF_INDEXES};
		std::atomic<FInsideSlotSource> g_fInsideSlotSource{nullptr};
		std::atomic<FStartCloseThread> g_fStartCloseThread{nullptr};
		// Logged once per load: from then on every close ends on a thread of the library.
		std::atomic<bool> g_bNoSlotLogged{false};

		// Closes whose thread could not be started, virtual sessions first.
		constinit NDvk::NSys::CSlimLock g_WaitingLock;
		CRecord *g_pWaiting = nullptr;
		std::atomic<bool> g_bWaiting{false};

		struct CInsideSlotRelease
		{
			~CInsideSlotRelease()
			{
				DWORD Slot = g_InsideSlot.exchange(TLS_OUT_OF_INDEXES);
				if (Slot != TLS_OUT_OF_INDEXES)
					TlsFree(Slot);
			}
		};
		CInsideSlotRelease g_InsideSlotRelease;

		template <typename... t_CArgs>
		void fs_Log(char const *_pFormat, t_CArgs const &..._Args) noexcept
		{
			try
			{
				DvkLog(NDvk::NLog::ESeverity_Error, _pFormat, _Args...);
			}
			catch (...)
			{
				// No memory left for the line: the close goes on unreported.
			}
		}

		DWORD fs_AllocInsideSlot() noexcept
		{
			DWORD Slot = g_InsideSlot.load(std::memory_order_acquire);
			if (Slot != TLS_OUT_OF_INDEXES) [[likely]]
				return Slot;
			DWORD New = TlsAlloc();
			if (New == TLS_OUT_OF_INDEXES || g_InsideSlot.compare_exchange_strong(Slot, New, std::memory_order_acq_rel))
				return New;
			TlsFree(New);
			return Slot;
		}

		DWORD fs_InsideSlot() noexcept
		{
			FInsideSlotSource fSource = g_fInsideSlotSource.load(std::memory_order_relaxed);
			DWORD Slot = fSource ? fSource() : fs_AllocInsideSlot();
			if (Slot == TLS_OUT_OF_INDEXES && !g_bNoSlotLogged.exchange(true)) [[unlikely]]
			{
				fs_Log("Session close: no thread-local slot could be had; closes end on a thread of the library");
			}
			return Slot;
		}

		CInside *fs_Innermost(DWORD _Slot) noexcept
		{
			// A read of the thread's block: the host's last error stays as it was.
			return static_cast<CInside *>(NDvk::NSys::fg_Thread_GetLocal(_Slot));
		}

		bool fs_IsVirtual(CRecord const &_Record) noexcept
		{
			return &_Record != _Record.m_pRoot;
		}

		// Joins two chains of closes with every virtual session first: a real session's destruction waits for the
		// closes of its virtual sessions that others claimed.
		CRecord *fs_Join(CRecord *_pFirst, CRecord *_pSecond) noexcept
		{
			CRecord *pVirtual = nullptr, *pReal = nullptr;
			CRecord **ppVirtualEnd = &pVirtual, **ppRealEnd = &pReal;
			for (CRecord *pChain : {_pFirst, _pSecond})
			{
				while (CRecord *pRecord = pChain)
				{
					pChain = pRecord->m_pNextDeferred;
					CRecord **&ppEnd = fs_IsVirtual(*pRecord) ? ppVirtualEnd : ppRealEnd;
					*ppEnd = pRecord;
					ppEnd = &pRecord->m_pNextDeferred;
				}
			}
			*ppRealEnd = nullptr;
			*ppVirtualEnd = pReal;
			return pVirtual;
		}

		void fs_Destroy(CKXSDK_SessionHandle *_pHandle) noexcept
		{
			// Neither destruction lets a throw out: each contains and logs the module's faults.
			_pHandle->m_pTable->m_pDestroy(_pHandle);
		}

		void fs_RunDeferred(CRecord *_pFirst) noexcept
		{
			while (CRecord *pRecord = _pFirst)
			{
				// Read first: the destruction ends the record.
				_pFirst = pRecord->m_pNextDeferred;
				fs_Destroy(&pRecord->m_Handle);
			}
		}

		CRecord *fs_TakeWaiting() noexcept;

		umint fs_DeferredCloseThread(void *_pFirst)
		{
			fs_RunDeferred(static_cast<CRecord *>(_pFirst));
			// Closes that found no thread meanwhile end here too: this thread is inside no session.
			while (g_bWaiting.load(std::memory_order_acquire))
				fs_RunDeferred(fs_TakeWaiting());
			return 0;
		}

		// The real start: a thread of the library, which keeps the library loaded until it has ended, so that a host
		// may unload the library right after such a close.
		void fs_StartCloseThread(umint (*_fRun)(void *), void *_pFirst)
		{
			std::uint32_t ThreadId = 0;
			CloseHandle(NDvk::NSys::fg_Thread_Create(
				_fRun, _pFirst, 0x8000, 0, NDvk::NStr::CStrNonTracked("KXSDK_DeferredClose"), 0, ThreadId, true));
		}

		CRecord *fs_TakeWaiting() noexcept
		{
			NDvk::NSys::CSlimLockScope Lock(g_WaitingLock);
			g_bWaiting.store(false, std::memory_order_relaxed);
			CRecord *pWaiting = g_pWaiting;
			g_pWaiting = nullptr;
			return pWaiting;
		}

		void fs_KeepWaiting(CRecord *_pFirst) noexcept
		{
			NDvk::NSys::CSlimLockScope Lock(g_WaitingLock);
			g_pWaiting = fs_Join(g_pWaiting, _pFirst);
			g_bWaiting.store(true, std::memory_order_release);
		}

		// Closes that must not run on the calling thread go to a thread of the library, together with those still
		// waiting for one. With no thread to be had they wait, claimed: ending them here could end a session under
		// its own callback (a worker that waits for itself, a module unloaded under its own thread).
		// The line is written for new closes only: a retry that fails again says nothing new.
		void fs_HandOver(CRecord *_pFirst) noexcept
		{
			bool const bNew = _pFirst != nullptr;
			CRecord *pFirst = fs_Join(_pFirst, g_bWaiting.load(std::memory_order_acquire) ? fs_TakeWaiting() : nullptr);
			if (!pFirst)
				return;
			try
			{
				FStartCloseThread fStart = g_fStartCloseThread.load(std::memory_order_relaxed);
				(fStart ? fStart : &fs_StartCloseThread)(&fs_DeferredCloseThread, pFirst);
			}
			catch (...)
			{
				fs_KeepWaiting(pFirst);
				if (bNew)
					fs_Log("Session close: no thread could be started to end the sessions closed from inside ({}); they stay "
						   "closed to the host and end once a thread can be started",
						fg_CurrentExceptionText());
			}
		}
	}

	void CInside::f_Enter(CRecord &_Record) noexcept
	{
		DWORD Slot = fs_InsideSlot();
		if (Slot == TLS_OUT_OF_INDEXES)
			return;
		mp_pRoot = _Record.m_pRoot;
		mp_pOuter = fs_Innermost(Slot);
		TlsSetValue(Slot, this);
	}

	void CInside::fp_Leave() noexcept
	{
		DWORD Slot = g_InsideSlot.load(std::memory_order_relaxed);
		if (Slot != TLS_OUT_OF_INDEXES)
			TlsSetValue(Slot, mp_pOuter);
		if (!mp_pDeferredVirtual && !mp_pDeferredReal)
			return;
		CRecord *pFirst = mp_pDeferredVirtual;
		CRecord **ppLast = &pFirst;
		while (*ppLast)
			ppLast = &(*ppLast)->m_pNextDeferred;
		*ppLast = mp_pDeferredReal;
		if (mp_Way == EWay_Call)
			fs_RunDeferred(pFirst);
		else
			fs_HandOver(pFirst);
	}

	void fg_CloseClaimed(CKXSDK_SessionHandle *_pHandle) noexcept
	{
		CRecord &Record = fg_Record(_pHandle);
		// Only the claimer gets here, once per record: the chain link is its own.
		Record.m_pNextDeferred = nullptr;
		DWORD Slot = fs_InsideSlot();
		if (Slot == TLS_OUT_OF_INDEXES)
		{
			// The calling thread's stays are not known: a thread of the library ends the session once every call
			// and callback has left it.
			fs_HandOver(&Record);
			return;
		}
		CInside *const pInnermost = fs_Innermost(Slot);
		CInside *pOutermost = nullptr;
		for (CInside *pInside = pInnermost; pInside; pInside = pInside->mp_pOuter)
		{
			if (pInside->mp_pRoot == Record.m_pRoot)
				pOutermost = pInside;
		}
		if (!pInnermost)
			fs_Destroy(_pHandle);
		else if (!pOutermost)
		{
			// Inside another session only: the destruction waits for this session's callbacks, and one of them may
			// be waiting for the session this thread is inside.
			fs_HandOver(&Record);
		}
		else if (!fs_IsVirtual(Record))
			pOutermost->mp_pDeferredReal = &Record;
		else
		{
			Record.m_pNextDeferred = pOutermost->mp_pDeferredVirtual;
			pOutermost->mp_pDeferredVirtual = &Record;
		}
	}

	void fg_TakeInsideSlot() noexcept
	{
		fs_AllocInsideSlot();
	}

	void fg_RunWaitingCloses() noexcept
	{
		if (g_bWaiting.load(std::memory_order_acquire)) [[unlikely]]
			fs_HandOver(nullptr);
	}

	void fg_SetCloseThreadStarter(FStartCloseThread _fStart) noexcept
	{
		g_fStartCloseThread.store(_fStart);
	}

	void fg_SetInsideSlotSource(FInsideSlotSource _fSlot) noexcept
	{
		g_fInsideSlotSource.store(_fSlot);
		g_bNoSlotLogged.store(false);
	}
}
