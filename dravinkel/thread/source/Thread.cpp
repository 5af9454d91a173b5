#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/memory/source/Alloc.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/thread/source/SystemThread.h"

#include <windows.h>

#include <utility>

namespace NDvk::NThread
{
	namespace
	{
		void fg_CloseThreadHandle(void *_hHandle)
		{
			if (_hHandle && _hHandle != INVALID_HANDLE_VALUE)
				CloseHandle(_hHandle);
		}

		// Waits for the thread behind a join handle and closes the handle.
		void fg_JoinAndClose(void *_hJoin)
		{
			if (!_hJoin)
				return;
			NSys::fg_Thread_Join(_hJoin);
			fg_CloseThreadHandle(_hJoin);
		}
	}

	CThread::CThread()
	{
		mp_StoppedEvent.f_Signal();
	}

	CThread::~CThread()
	{
		mp_Lock.f_Lock();
		if (mp_State > mc_State_Finished)
		{
			mp_Lock.f_Unlock();
			f_Stop(true);
			mp_Lock.f_Lock();
		}
		fg_JoinAndClose(std::exchange(mp_hJoin, nullptr));
		if (mp_bDeleting)
			mp_Lock.f_Unlock(); // the hold of the body or of f_Stop that is deleting the object
		mp_Lock.f_Unlock();
	}

	bool CThread::f_DeleteSelf()
	{
		delete this;
		return true;
	}

	void CThread::f_Start(std::int32_t _Priority, umint _StackSize, umint _AffinityMask, std::uint32_t _bDeleteOnExit,
		std::uint32_t _bWaitUntilStarted)
	{
		TCScopeLock Lock(mp_Lock);
		if (mp_State > mc_State_Finished)
		{
			throw NException::CException
				(
					"CException"
					, "dravinkel/thread/source/dravinkel_thread"
					, __LINE__
					, "NDvk::NThread::CThread::f_Start"
					, "You cannot start a thread that is already running"
				)
			;
		}
		fg_JoinAndClose(std::exchange(mp_hJoin, nullptr));
		mp_StoppedEvent.f_Reset();
		if (_bWaitUntilStarted)
			m_WakeUpEvent.f_Wait(0); // a signal left from an earlier run must not count as the start
		mp_ReturnValue = 0;
		mp_StarterId = NPrivate::fg_CurrentThreadId();
		mp_bDeleteOnExit = _bDeleteOnExit;
		mp_bWaitUntilStarted = _bWaitUntilStarted;

		NStr::CStrNonTracked Name;
		if (char const *pName = f_GetThreadNameStatic())
			Name = pName;
		else
			Name = f_GetThreadName().f_GetStr();

		std::uint32_t ThreadId = 0;
		void *hThread;
		try
		{
			hThread = NSys::fg_Thread_Create(&CThread::fsp_ThreadBody, this, umint(_Priority), _StackSize, Name, _AffinityMask, ThreadId,
				f_KeepsLibraryLoaded());
		}
		catch (...)
		{
			mp_StoppedEvent.f_Signal();
			throw;
		}
		mp_hThread = hThread;
		mp_ThreadId = ThreadId;
		mp_hJoin = NSys::fg_Thread_BeginDestroy(hThread);
		mp_State = mc_State_Running;
		if (_bWaitUntilStarted)
			m_WakeUpEvent.f_Wait(); // the body signals before it runs the work and needs no lock for it
	}

	umint CThread::fsp_ThreadBody(void *_pThis)
	{
		CThread *pThis = static_cast<CThread *>(_pThis);
		if (pThis->mp_bWaitUntilStarted)
			pThis->m_WakeUpEvent.f_Signal(1);
		umint Result;
		{
			// The work keeps a use of the thread's heap: its allocations need not bind one per call.
			NMem::CMemManThreadUse HeapUse;
			Result = pThis->f_Run();
		}

		pThis->mp_Lock.f_Lock();
		pThis->mp_ReturnValue = Result;
		pThis->mp_State = mc_State_Finished;
		void *hThread = std::exchange(pThis->mp_hThread, nullptr);
		pThis->mp_ThreadId = 0;
		if (pThis->mp_bDeleteOnExit)
		{
			void *hJoin = std::exchange(pThis->mp_hJoin, nullptr);
			pThis->mp_bDeleteOnExit = 0;
			fg_CloseThreadHandle(hThread);
			fg_CloseThreadHandle(hJoin);
			pThis->mp_bDeleting = 1;
			if (!pThis->f_DeleteSelf())
			{
				pThis->mp_bDeleting = 0;
				pThis->mp_Lock.f_Unlock();
			}
			return Result;
		}
		pThis->mp_StoppedEvent.f_Signal();
		fg_CloseThreadHandle(hThread);
		pThis->mp_Lock.f_Unlock();
		return Result;
	}

	umint CThread::f_Stop(bool _bWait)
	{
		mp_Lock.f_Lock();
		umint Result = 0;
		if (mp_State == mc_State_Finished)
		{
			// The join handle leaves its field under the lock: two threads stopping at once must not both join
			// and close the same handle.
			void *hJoin = std::exchange(mp_hJoin, nullptr);
			mp_Lock.f_Unlock();
			fg_JoinAndClose(hJoin);
			mp_Lock.f_Lock();
			Result = fp_GetReturnValueLocked();
		}
		else if (mp_State > mc_State_Finished)
		{
			if (mp_State == mc_State_Running)
			{
				mp_State = mc_State_StopRequested;
				m_WakeUpEvent.f_Signal(1);
			}
			if (_bWait)
			{
				std::uint32_t bDeleteOnExit = std::exchange(mp_bDeleteOnExit, 0);
				void *hJoin = std::exchange(mp_hJoin, nullptr);
				mp_Lock.f_Unlock();
				mp_StoppedEvent.f_Wait();
				fg_JoinAndClose(hJoin);
				mp_Lock.f_Lock();
				Result = fp_GetReturnValueLocked();
				if (bDeleteOnExit)
				{
					mp_bDeleting = 1;
					if (f_DeleteSelf())
						return Result;
					mp_bDeleting = 0;
				}
			}
		}
		mp_Lock.f_Unlock();
		return Result;
	}

	mint CThread::f_GetState()
	{
		TCScopeLock Lock(mp_Lock);
		return mp_State;
	}

	umint CThread::f_GetThreadId()
	{
		TCScopeLock Lock(mp_Lock);
		return mp_ThreadId;
	}

	umint CThread::fp_GetReturnValueLocked()
	{
		if (mp_State != mc_State_Finished)
		{
			mp_Lock.f_Unlock();
			throw NException::CException
				(
					"CException"
					, "dravinkel/thread/source/dravinkel_thread"
					, __LINE__
					, "NDvk::NThread::CThread::f_GetReturnValue"
					, "You are trying to get a return value from a thread that isn't stopped (or has never run)"
				)
			;
		}
		return mp_ReturnValue;
	}

	umint CThread::f_GetReturnValue()
	{
		mp_Lock.f_Lock();
		umint Value = fp_GetReturnValueLocked();
		mp_Lock.f_Unlock();
		return Value;
	}

	void CThread::f_ResetAfterThreadLoss() noexcept
	{
		// The thread is gone: its handle is closed without a wait.
		if (mp_hJoin && mp_hJoin != INVALID_HANDLE_VALUE)
			CloseHandle(mp_hJoin);
		mp_hJoin = nullptr;
		mp_State = mc_State_NeverRan;
		mp_Lock.f_TakeOverFromLostHolder();
		mp_Lock.f_Unlock();
	}
}
