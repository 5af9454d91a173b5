#include "projects/kexora/sdk/source/ThreadInside.h"

#include "dravinkel/thread/source/SystemThread.h"
#include "dravinkel/thread/source/SystemThreadLocal.h"
#include "projects/kexora/sdk/source/SdkResults.h"

#include <windows.h>

#include <atomic>

namespace NKXSdkHandles
{
	namespace
	{
		// The thread's innermost stay; taken at the first stay and given back when the library ends.
		std::atomic<DWORD> g_InsideSlot{TLS_OUT_OF_INDEXES};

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

		DWORD fs_InsideSlot() noexcept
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

		CInside *fs_Innermost(DWORD _Slot) noexcept
		{
			// A read of the thread's block: the host's last error stays as it was.
			return static_cast<CInside *>(NDvk::NSys::fg_Thread_GetLocal(_Slot));
		}

		bool fs_Destroy(CKXSDK_SessionHandle *_pHandle) noexcept
		{
			try
			{
				_pHandle->m_pTable->m_pDestroy(_pHandle);
				return true;
			}
			catch (...)
			{
				// The handle ends closed all the same: claimed by this close, it could be neither used nor closed again.
				fg_Close(_pHandle);
				return false;
			}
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

		umint fs_DeferredCloseThread(void *_pFirst)
		{
			fs_RunDeferred(static_cast<CRecord *>(_pFirst));
			return 0;
		}

		// A callback's closes run on a thread of the library, which keeps the library loaded until it has ended: a
		// host may unload the library right after such a close.
		void fs_HandOver(CRecord *_pFirst) noexcept
		{
			try
			{
				std::uint32_t ThreadId = 0;
				CloseHandle(NDvk::NSys::fg_Thread_Create(&fs_DeferredCloseThread, _pFirst, 0x8000, 0,
					NDvk::NStr::CStrNonTracked("KXSDK_DeferredClose"), 0, ThreadId, true));
			}
			catch (...)
			{
				// No thread to be had: the closes run here rather than being lost.
				fs_RunDeferred(_pFirst);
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

	std::int32_t fg_CloseClaimed(CKXSDK_SessionHandle *_pHandle) noexcept
	{
		CRecord &Record = fg_Record(_pHandle);
		CInside *pOutermost = nullptr;
		DWORD Slot = g_InsideSlot.load(std::memory_order_acquire);
		for (CInside *pInside = Slot == TLS_OUT_OF_INDEXES ? nullptr : fs_Innermost(Slot); pInside; pInside = pInside->mp_pOuter)
		{
			if (pInside->mp_pRoot == Record.m_pRoot)
				pOutermost = pInside;
		}
		if (!pOutermost)
			return fs_Destroy(_pHandle) ? NKXSdkResult::mc_Success : NKXSdkResult::mc_Unspecified;
		// Only the claimer gets here, once per record: the chain link is its own.
		Record.m_pNextDeferred = nullptr;
		if (&Record == Record.m_pRoot)
			pOutermost->mp_pDeferredReal = &Record;
		else
		{
			Record.m_pNextDeferred = pOutermost->mp_pDeferredVirtual;
			pOutermost->mp_pDeferredVirtual = &Record;
		}
		return NKXSdkResult::mc_Success;
	}
}
