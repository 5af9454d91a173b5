#pragma once
// The framework's locks: the recursive lock TMutual, the readers/writer lock TMutualManyRead and their scope
// guards. Uncontended paths stay in user mode (one locked instruction for TMutual); a kernel semaphore is
// created only when a TMutual is first contended, so a lock that never sees contention owns no handle. The module
// knows every lock that owns one, so that a library's shut-down gives back those of locks never destroyed.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/TypeName.h"

#include <atomic>
#include <utility>

namespace NDvk::NThread
{
	class CEventAutoResetAggregate;
	class CEventAggregate;
	class TMutualManyRead;

	namespace NPrivate
	{
		struct CMutualInspector; // White-box access for the lock tests only.

		// Windows id of the calling thread, read from the thread environment block (what GetCurrentThreadId
		// returns, without the call).
		inline umint fg_CurrentThreadId() noexcept
		{
			umint ThreadId;
			__asm__("movq %%gs:0x48, %0" : "=r"(ThreadId));
			return ThreadId;
		}

		// The state machine shared by every instance of TCMutualAggregate. The state word holds, in bits 0 to 61,
		// who holds the lock or waits for it: bit 0 is the holder (however deeply it nests), bit 1 marks a waiter
		// that an unlock has woken and that has not yet run, and bits 2 to 61 count the waiters asleep on the
		// semaphore (or about to sleep). A contending thread first spins with try-locks and only then counts
		// itself as a waiter, so short holds never reach the semaphore. An unlock never hands the lock to a
		// sleeping thread: it leaves the lock free and wakes one waiter, which competes for it again; while a woken
		// waiter has not run, no other is woken.
		class CMutualCore
		{
		public:
			static constexpr mint mc_CountMask = 0x3FFFFFFFFFFFFFFF;       // holder, woken waiter and waiters
			static constexpr mint mc_Held = 1;                             // bit 0
			static constexpr mint mc_WaiterWoken = 2;                      // bit 1
			static constexpr mint mc_OneWaiter = 4;                        // bits 2 to 61: sleeping waiters
			static constexpr mint mc_WaiterMask = mc_CountMask & ~(mc_Held | mc_WaiterWoken);
			static constexpr mint mc_SemaphoreCreating = 0x4000000000000000; // bit 62
			static constexpr mint mc_SemaphoreReady = INT64_MIN;             // bit 63
			// Try-lock rounds before sleeping: tens of microseconds, about what a sleep and a wake-up cost.
			static constexpr unsigned mc_SpinRounds = 1000;

			CMutualCore() noexcept = default;
			~CMutualCore();
			CMutualCore(CMutualCore const &) = delete;
			CMutualCore &operator=(CMutualCore const &) = delete;

			// Blocks until the calling thread holds the lock; a holder only nests one level deeper.
			void f_Lock() noexcept
			{
				umint ThreadId = fg_CurrentThreadId();
				if (mp_Owner.load(std::memory_order_relaxed) == ThreadId)
				{
					++mp_Recursion;
					return;
				}
				fp_Acquire();
				mp_Owner.store(ThreadId, std::memory_order_relaxed);
				mp_Recursion = 1;
			}

			// Never blocks: true when the calling thread now holds the lock (nesting when it already did).
			bool f_TryLock() noexcept
			{
				umint ThreadId = fg_CurrentThreadId();
				if (mp_Owner.load(std::memory_order_relaxed) == ThreadId)
				{
					++mp_Recursion;
					return true;
				}
				if (!fp_TryAcquire())
					return false;
				mp_Owner.store(ThreadId, std::memory_order_relaxed);
				mp_Recursion = 1;
				return true;
			}

			// Ends one level of the caller's hold; the last level frees the lock and wakes one waiter when there is
			// one. Only the holder may call it (not checked).
			void f_Unlock() noexcept
			{
				if (--mp_Recursion != 0)
					return;
				mp_Owner.store(0, std::memory_order_relaxed);
				fp_Release();
			}

			// True when the calling thread holds the lock.
			bool f_IsLockedByCurrentThread() const noexcept
			{
				return mp_Owner.load(std::memory_order_relaxed) == fg_CurrentThreadId();
			}

			// Closes the contention semaphore of a lock that nobody holds or waits for (statics being torn
			// down); a later contention creates a new one.
			void f_CloseSemaphore() noexcept;
			// Closes the semaphores of every lock of this module that still owns one, destroyed or not: the last
			// step of a library's shut-down, when no other thread uses its locks. Answers how many it closed.
			static umint fs_CloseEverySemaphore() noexcept;

			// Takes over a lock whose holder thread no longer runs: the calling thread becomes the holder with one
			// level. Waiters stay counted, so its unlock wakes them as any unlock does.
			void f_TakeOverFromLostHolder() noexcept
			{
				mp_State.fetch_or(mc_Held);
				mp_Owner.store(fg_CurrentThreadId(), std::memory_order_relaxed);
				mp_Recursion = 1;
			}

		private:
			friend class NDvk::NThread::TMutualManyRead;
			friend struct CMutualInspector;

			// Waits until the caller holds the lock; owner and recursion are the caller's job. Free: one locked
			// bit-test-and-set.
			void fp_Acquire() noexcept
			{
				if (mp_State.fetch_or(mc_Held) & mc_Held)
					fp_AcquireContended();
			}

			bool fp_TryAcquire() noexcept
			{
				if (mp_State.load(std::memory_order_relaxed) & mc_Held)
					return false;
				return !(mp_State.fetch_or(mc_Held) & mc_Held);
			}

			// Frees the lock and wakes one sleeping waiter unless one is already woken.
			void fp_Release() noexcept
			{
				mint Old = mp_State.fetch_sub(mc_Held);
				if ((Old & mc_WaiterMask) && !(Old & mc_WaiterWoken))
					fp_WakeWaiter();
			}

			void fp_AcquireContended(bool _bWoken = false) noexcept;
			void fp_CreateSemaphore() noexcept;
			void fp_Wait(mint _Seen) noexcept;
			void fp_WakeWaiter() noexcept;
			// The list of locks that own a semaphore (under its own slim lock): a new semaphore joins it.
			void fp_AdoptSemaphore(void *_hSemaphore) noexcept;
			void fp_UnlinkSemaphoreOwner() noexcept;

			std::atomic<mint> mp_State{0};
			std::atomic<umint> mp_Owner{0};
			mint mp_Recursion = 0;
			void *mp_hSemaphore = nullptr;
			CMutualCore *mp_pNextOwner = nullptr;
			CMutualCore *mp_pPreviousOwner = nullptr;
		};
	}

	// The recursive lock. The event type and number name the instance; the protocol is the same for all.
	template <typename t_CEvent, int t_Number>
	class TCMutualAggregate : public NPrivate::CMutualCore
	{
	};

	// The lock every shared structure of the framework uses.
	using TMutual = TCMutualAggregate<CEventAutoResetAggregate, 1>;

	// Readers/writer lock. The exclusive side is recursive for its holder; the shared side counts every call
	// (a writer that holds the lock must not also take a shared hold). Readers enter with one atomic add while
	// no writer is present; a writer first takes the writer lock, then waits for the readers to drain.
	class TMutualManyRead
	{
	public:
		static constexpr umint mc_ReaderCountMask = 0x1FFFFFFFFFFFFFFF; // bits 0 to 60
		static constexpr umint mc_EventReset = 0x2000000000000000;      // bit 61: the reader event is reset
		static constexpr umint mc_ReadersTurnedAway = 0x4000000000000000; // bit 62: reader event must be reset
		static constexpr umint mc_Writer = 0x8000000000000000;           // bit 63: a writer holds or drains

		// Creates the reader event and the drain semaphore; throws CExceptionSystemImplementation when the
		// system cannot create them.
		TMutualManyRead();
		~TMutualManyRead();
		TMutualManyRead(TMutualManyRead const &) = delete;
		TMutualManyRead &operator=(TMutualManyRead const &) = delete;

		// Exclusive hold: blocks until no other writer holds it and every reader has left.
		void f_Lock() noexcept
		{
			umint ThreadId = NPrivate::fg_CurrentThreadId();
			if (mp_WriterLock.mp_Owner.load(std::memory_order_relaxed) == ThreadId)
			{
				++mp_WriterLock.mp_Recursion;
				return;
			}
			mp_WriterLock.fp_Acquire();
			if (mp_ReaderState.fetch_or(mc_Writer) & mc_ReaderCountMask)
				fp_WaitReadersDrained();
			mp_WriterLock.mp_Owner.store(ThreadId, std::memory_order_relaxed);
			mp_WriterLock.mp_Recursion = 1;
		}

		// Exclusive hold without waiting: false when another writer holds it or any reader is present.
		bool f_TryLock() noexcept;

		// Ends one level of the exclusive hold; the last level lets waiting readers in.
		void f_Unlock() noexcept
		{
			if (--mp_WriterLock.mp_Recursion != 0)
				return;
			mp_WriterLock.mp_Owner.store(0, std::memory_order_relaxed);
			umint Previous = mp_ReaderState.fetch_and(~mc_Writer);
			if (Previous & mc_ReadersTurnedAway)
				fp_WakeReaders(Previous);
			mp_WriterLock.fp_Release();
		}

		// Shared hold: waits while a writer holds the lock or waits for readers to drain.
		void f_LockRead() noexcept
		{
			while (mp_ReaderState.fetch_add(1) & mc_Writer)
			{
				if (fp_LockReadContended())
					return;
			}
		}

		// Ends one shared hold; the last reader wakes a draining writer.
		void f_UnlockRead() noexcept
		{
			fp_ReleaseRead();
		}

		// True when the calling thread holds the exclusive side.
		bool f_IsLockedByCurrentThread() const noexcept
		{
			return mp_WriterLock.f_IsLockedByCurrentThread();
		}

	private:
		friend struct NPrivate::CMutualInspector;

		void fp_ReleaseRead() noexcept
		{
			umint Previous = mp_ReaderState.fetch_sub(1);
			if ((Previous & ~(mc_EventReset | mc_ReadersTurnedAway)) == (mc_Writer | 1))
				fp_WakeWriter();
		}

		bool fp_LockReadContended() noexcept;
		void fp_WaitReadersDrained() noexcept;
		void fp_WakeReaders(umint Previous) noexcept;
		void fp_WakeWriter() noexcept;

		TCMutualAggregate<CEventAutoResetAggregate, 1> mp_WriterLock;
		std::atomic<umint> mp_ReaderState{mc_EventReset | mc_ReadersTurnedAway}; // the event starts reset
		void *mp_hReaderEvent = nullptr;
		void *mp_hDrainSemaphore = nullptr;
	};

	// Tag for the scope guards: try the lock instead of waiting for it.
	struct CTryLock
	{
		explicit CTryLock() = default;
	};
	inline constexpr CTryLock mc_TryLock{};

	// Holds a lock for one scope: construction locks, destruction unlocks.
	template <typename t_CLock = TMutual>
	class TCScopeLock
	{
	public:
		explicit TCScopeLock(t_CLock &Lock) noexcept : mp_pLock(&Lock)
		{
			Lock.f_Lock();
		}
		explicit TCScopeLock(t_CLock *pLock) noexcept : mp_pLock(pLock)
		{
			pLock->f_Lock();
		}
		~TCScopeLock()
		{
			mp_pLock->f_Unlock();
		}
		TCScopeLock(TCScopeLock const &) = delete;
		TCScopeLock &operator=(TCScopeLock const &) = delete;

	private:
		t_CLock *mp_pLock;
	};

	namespace NPrivate
	{
		// The movable hold behind both movable guards: the hold moves with the object and is released, on the side
		// given by t_bShared, when its last owner goes. Default-constructed or moved-from holds are empty.
		template <typename t_CLock, bool t_bShared>
		class TCMovableHold
		{
		public:
			TCMovableHold() noexcept = default;
			TCMovableHold(TCMovableHold &&Other) noexcept : mp_pLock(std::exchange(Other.mp_pLock, nullptr))
			{
			}
			TCMovableHold &operator=(TCMovableHold &&Other) noexcept
			{
				if (this != &Other)
				{
					f_Unlock();
					mp_pLock = std::exchange(Other.mp_pLock, nullptr);
				}
				return *this;
			}
			~TCMovableHold()
			{
				f_Unlock();
			}
			TCMovableHold(TCMovableHold const &) = delete;
			TCMovableHold &operator=(TCMovableHold const &) = delete;

			// Releases the hold now; the guard is empty afterwards.
			void f_Unlock() noexcept
			{
				if (t_CLock *pLock = std::exchange(mp_pLock, nullptr))
				{
					if constexpr (t_bShared)
						pLock->f_UnlockRead();
					else
						pLock->f_Unlock();
				}
			}
			bool f_IsLocked() const noexcept
			{
				return mp_pLock != nullptr;
			}
			explicit operator bool() const noexcept
			{
				return mp_pLock != nullptr;
			}
			t_CLock *f_GetLock() const noexcept
			{
				return mp_pLock;
			}

		protected:
			// Takes over a hold that the caller has already taken (null: none).
			explicit TCMovableHold(t_CLock *pLock) noexcept : mp_pLock(pLock)
			{
			}

		private:
			t_CLock *mp_pLock = nullptr;
		};
	}

	// A movable exclusive hold: the hold moves with the object and is released when its last owner goes.
	// Default-constructed or moved-from guards are empty.
	template <typename t_CLock = TMutualManyRead>
	class TCMovableScopeLock : public NPrivate::TCMovableHold<t_CLock, false>
	{
		using CHold = NPrivate::TCMovableHold<t_CLock, false>;

	public:
		TCMovableScopeLock() noexcept = default;
		explicit TCMovableScopeLock(t_CLock &Lock) noexcept : CHold((Lock.f_Lock(), &Lock))
		{
		}
		// Tries the lock; the guard stays empty when the try fails.
		TCMovableScopeLock(t_CLock &Lock, CTryLock) noexcept : CHold(Lock.f_TryLock() ? &Lock : nullptr)
		{
		}
	};

	// A movable shared hold, the reading counterpart of TCMovableScopeLock.
	template <typename t_CLock = TMutualManyRead>
	class TCMovableScopeLockRead : public NPrivate::TCMovableHold<t_CLock, true>
	{
		using CHold = NPrivate::TCMovableHold<t_CLock, true>;

	public:
		TCMovableScopeLockRead() noexcept = default;
		explicit TCMovableScopeLockRead(t_CLock &Lock) noexcept : CHold((Lock.f_LockRead(), &Lock))
		{
		}
	};
}

namespace NDvk
{
	template <>
	struct TCTypeName<NThread::TMutual>
		: TCTypeNameDef<"class NDvk::NThread::TCMutualAggregate<class NDvk::NThread::CEventAutoResetAggregate,1>">
	{
	};
	template <> struct TCTypeName<NThread::TMutualManyRead> : TCTypeNameDef<"class NDvk::NThread::TMutualManyRead"> {};
	template <typename t_CLock>
	struct TCTypeName<NThread::TCScopeLock<t_CLock>> : TCTemplateTypeName<"class NDvk::NThread::TCScopeLock", t_CLock>
	{
	};
	template <typename t_CLock>
	struct TCTypeName<NThread::TCMovableScopeLock<t_CLock>> : TCTemplateTypeName<"class NDvk::NThread::TCMovableScopeLock", t_CLock>
	{
	};
	template <typename t_CLock>
	struct TCTypeName<NThread::TCMovableScopeLockRead<t_CLock>>
		: TCTemplateTypeName<"class NDvk::NThread::TCMovableScopeLockRead", t_CLock>
	{
	};
}
