#pragma once
// The system's slim lock and condition variable, both inside the process: no kernel object, nothing to close, and
// a zero-filled object is a free lock, so either may be constant-initialised or live in zeroed memory.
#include <cstdint>

namespace NDvk::NSys
{
	class CSlimLock
	{
	public:
		constexpr CSlimLock() noexcept = default;
		CSlimLock(CSlimLock const &) = delete;
		CSlimLock &operator=(CSlimLock const &) = delete;

		void f_Lock() noexcept;   // exclusive
		void f_Unlock() noexcept; // only the holder

	private:
		friend class CSlimCondition;
		void *mp_State = nullptr;
	};

	class CSlimCondition
	{
	public:
		// The milliseconds of an endless wait.
		static constexpr std::uint32_t mc_Infinite = 0xFFFFFFFF;

		constexpr CSlimCondition() noexcept = default;
		CSlimCondition(CSlimCondition const &) = delete;
		CSlimCondition &operator=(CSlimCondition const &) = delete;

		// With _Lock held: lets it go, sleeps until woken or _Milliseconds passed, holds it again. A wake-up may come
		// without cause: the caller looks at its state again.
		void f_Wait(CSlimLock &_Lock, std::uint32_t _Milliseconds = mc_Infinite) noexcept;
		void f_WakeOne() noexcept;
		void f_WakeAll() noexcept;

	private:
		void *mp_State = nullptr;
	};

	// Holds a slim lock for one scope.
	class CSlimLockScope
	{
	public:
		explicit CSlimLockScope(CSlimLock &_Lock) noexcept : mp_Lock(_Lock) { mp_Lock.f_Lock(); }
		~CSlimLockScope() { mp_Lock.f_Unlock(); }
		CSlimLockScope(CSlimLockScope const &) = delete;
		CSlimLockScope &operator=(CSlimLockScope const &) = delete;

	private:
		CSlimLock &mp_Lock;
	};
}
