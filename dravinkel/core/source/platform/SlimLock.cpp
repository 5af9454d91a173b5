/*
 * Maps the slim lock and condition onto the system's SRWLOCK and CONDITION_VARIABLE. Each class's
 * single pointer-sized field is reinterpreted as the system object, so the header needs no
 * windows.h.
 */
#include "dravinkel/core/source/platform/SlimLock.h"

#include <windows.h>

namespace NDvk::NSys
{
	// These checks keep that reinterpretation in bounds: a larger system object would overrun the
	// field.
	static_assert(sizeof(SRWLOCK) == sizeof(void *) && sizeof(CONDITION_VARIABLE) == sizeof(void *));
	static_assert(CSlimCondition::mc_Infinite == INFINITE);

	namespace
	{
		PSRWLOCK fs_Lock(void *&_State) noexcept
		{
			return reinterpret_cast<PSRWLOCK>(&_State);
		}
		PCONDITION_VARIABLE fs_Condition(void *&_State) noexcept
		{
			return reinterpret_cast<PCONDITION_VARIABLE>(&_State);
		}
	}

	void CSlimLock::f_Lock() noexcept
	{
		AcquireSRWLockExclusive(fs_Lock(mp_State));
	}

	void CSlimLock::f_Unlock() noexcept
	{
		ReleaseSRWLockExclusive(fs_Lock(mp_State));
	}

	void CSlimCondition::f_Wait(CSlimLock &_Lock, std::uint32_t _Milliseconds) noexcept
	{
		// Flags 0 takes the lock back exclusively. The result is dropped, so a timeout looks like
		// a wake-up and the caller must check its state.
		SleepConditionVariableSRW(fs_Condition(mp_State), fs_Lock(_Lock.mp_State), _Milliseconds, 0);
	}

	void CSlimCondition::f_WakeOne() noexcept
	{
		WakeConditionVariable(fs_Condition(mp_State));
	}

	void CSlimCondition::f_WakeAll() noexcept
	{
		WakeAllConditionVariable(fs_Condition(mp_State));
	}
}
