#pragma once
// Framework thread objects. A derived class supplies the work (f_Run) and the name; the base starts the system
// thread, can wait until it runs, carries the wake-up event that the work loop waits on, stops the thread
// cooperatively (state stop requested plus a signal to the wake-up event; the loop tests the state after every
// wait), joins it, keeps its return value, and can delete an object whose thread runs detached.
// Every field is read and written under the object's lock; the lock is never held while stopping waits.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"

#include <cstdint>

namespace NDvk::NThread
{
	class CThread
	{
	public:
		static constexpr mint mc_State_NeverRan = 0;
		static constexpr mint mc_State_Finished = 1;
		static constexpr mint mc_State_Running = 2;
		static constexpr mint mc_State_StopRequested = 3;

		// Not started; the stopped event is set, so an object that never ran counts as stopped.
		CThread();
		// Stops the thread (waiting for it) and joins it.
		virtual ~CThread();
		CThread(CThread const &) = delete;
		CThread &operator=(CThread const &) = delete;

		// Deletes the object (a derived class may keep it by returning false).
		virtual bool f_DeleteSelf();
		// Starts the thread: priority on the framework scale 0 to 0xFFFF, stack size (0 default), affinity mask (0
		// none); with _bDeleteOnExit the object deletes itself when the work returns; with _bWaitUntilStarted the
		// call returns only once the thread runs. Throws CException "You cannot start a thread that is already
		// running" while the thread runs or is stopping (the object is unchanged).
		virtual void f_Start(std::int32_t _Priority = 0x8000, umint _StackSize = 0, umint _AffinityMask = 0,
			std::uint32_t _bDeleteOnExit = 0, std::uint32_t _bWaitUntilStarted = 0);
		// Requests the stop (a running thread goes to state 3 and its wake-up event is signalled). With _bWait it
		// waits for the thread and returns its return value; without, it returns 0 unless the thread had already
		// finished. Any number of threads may stop the same thread at once.
		virtual umint f_Stop(bool _bWait);
		// The thread's work; its result is the return value.
		virtual umint f_Run() = 0;
		// The thread's name, asked when f_GetThreadNameStatic returns null.
		virtual NStr::CStr f_GetThreadName() = 0;
		virtual char const *f_GetThreadNameStatic()
		{
			return nullptr;
		}
		// True for a thread that keeps its library loaded while it runs (a thread a host's call started and only a
		// host's later call stops); the framework's own threads end in the library's shut-down and keep nothing.
		virtual bool f_KeepsLibraryLoaded()
		{
			return false;
		}

		// The state (0 never ran, 1 finished, 2 running, 3 stop requested).
		mint f_GetState();
		// The return value of the last run; throws CException unless the state is 1.
		umint f_GetReturnValue();
		// The id of the running thread (0 when none).
		umint f_GetThreadId();

		// For an object whose thread no longer runs (ended without leaving the object, possibly inside its lock):
		// forgets the join handle, goes back to never-ran and takes the lock over from the lost thread, then
		// releases it, so that the object can be destroyed. Nothing else may use the object meanwhile.
		void f_ResetAfterThreadLoss() noexcept;

		// The event the work loop waits on; f_Stop signals it.
		CEventAutoResetAggregate m_WakeUpEvent;

	private:
		static umint fsp_ThreadBody(void *_pThis);
		umint fp_GetReturnValueLocked();

		TMutual mp_Lock;
		mint mp_State = mc_State_NeverRan;
		umint mp_ReturnValue = 0;
		void *mp_hThread = nullptr;
		umint mp_ThreadId = 0;
		umint mp_StarterId = 0;
		void *mp_hJoin = nullptr;
		std::uint32_t mp_bDeleteOnExit = 0;
		std::uint32_t mp_bWaitUntilStarted = 0;
		std::uint32_t mp_bDeleting = 0;
		CEventAggregate mp_StoppedEvent;
	};
}
