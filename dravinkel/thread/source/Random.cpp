/*
 * Gives each thread its own random state, seeded from CPU tick reads the first time that thread
 * asks for it. The thread-local holder lives in static storage and is built lazily under a
 * never-destroyed lock: fg_GetThreadRandomState checks the initialised flag, and when it is clear
 * fg_InitRandomThreadLocal constructs the holder, allocates its slot and registers an exit
 * callback. At run-time shut-down that callback destroys the holder with every thread's state,
 * then closes the lock's semaphore.
 */
#include "dravinkel/thread/source/Random.h"

#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <atomic>
#include <new>

namespace NDvk::NSys
{
	namespace
	{
		// Every thread seeds its own state; a new thread never copies its creator's sequence.
		class CRandomHolder final : public NThread::TCThreadLocal<CRandomState>
		{
		public:
			void *f_CreateValue(bool _bForOtherThread) override
			{
				// No state is made on behalf of another thread; each thread seeds its own.
				if (_bForOtherThread)
					return nullptr;
				std::uint64_t c1 = fg_ReadCPUTicks();
				std::uint64_t c2 = fg_ReadCPUTicks();
				std::uint64_t c3 = fg_ReadCPUTicks();
				CRandomState *pState = fs_New();
				// The seed words are the low half of the third read, the high half of the second
				// and the low half of the first.
				fg_SeedRandom(*pState, std::uint32_t(c3), std::uint32_t(c2 >> 32), std::uint32_t(c1));
				return pState;
			}
		};

		struct CRandomSetup
		{
			constexpr CRandomSetup() noexcept = default;

			std::atomic<umint> m_Flags{0}; // bit 0 initialised, bit 1 destroyed
			CFrameworkRuntime::CExitRecord m_Record;
			alignas(CRandomHolder) std::uint8_t m_Holder[sizeof(CRandomHolder)] = {};
			// Never destroyed: the exit callback takes it after the module's static destructors have run.
			TCNeverDestroyed<NThread::TMutual> m_Lock;

			CRandomHolder &f_GetHolder() noexcept
			{
				return *std::launder(reinterpret_cast<CRandomHolder *>(m_Holder));
			}
		};
		constinit CRandomSetup g_RandomSetup;

		// At run-time shut-down: every thread's state goes with the slot.
		void fg_DestroyRandomSetup(CFrameworkRuntime::CExitRecord &)
		{
			{
				NThread::TCScopeLock Lock(*g_RandomSetup.m_Lock);
				g_RandomSetup.m_Flags.fetch_or(2);
				if (g_RandomSetup.m_Flags.load() & 1)
				{
					g_RandomSetup.f_GetHolder().~CRandomHolder();
					g_RandomSetup.m_Flags.fetch_and(~umint(1));
				}
			}
			// Outside the scope, because the semaphore may only be closed while nobody holds the
			// lock.
			g_RandomSetup.m_Lock->f_CloseSemaphore();
		}
	}

	void fg_SeedRandom(CRandomState &o_State, std::uint32_t _Seed1, std::uint32_t _Seed2, std::uint32_t _Seed3) noexcept
	{
		// A zero seed word is replaced by a fixed nonzero constant.
		o_State.m_X = _Seed1 ? _Seed1 : 123456789u;
		o_State.m_Y = _Seed2 ? _Seed2 : 362436069u;
		o_State.m_Z = _Seed3 ? _Seed3 : 2521288629u;
		for (int i = 0; i < 3; ++i)
			fg_RandomNext(o_State);
	}

	void fg_InitRandomThreadLocal()
	{
		NThread::TCScopeLock Lock(*g_RandomSetup.m_Lock);
		// Checked again under the lock, so two first callers build the holder only once.
		if (g_RandomSetup.m_Flags.load(std::memory_order_relaxed) & 1)
			return;
		CRandomHolder *pHolder = new (g_RandomSetup.m_Holder) CRandomHolder();
		pHolder->f_Alloc();
		g_RandomSetup.m_Record.m_fCallback = fg_DestroyRandomSetup;
		g_RandomSetup.m_Record.m_Priority = CFrameworkRuntime::mc_DefaultExitPriority;
		CFrameworkRuntime::f_AddCallback(CFrameworkRuntime::fs_GetExitCallbacks(), g_RandomSetup.m_Record);
		std::atomic_thread_fence(std::memory_order_seq_cst);
		// Set last, with release order, so a caller that sees bit 0 with acquire also sees the
		// constructed holder and its slot.
		g_RandomSetup.m_Flags.fetch_or(1, std::memory_order_release);
	}

	CRandomState &fg_GetThreadRandomState()
	{
		if (!(g_RandomSetup.m_Flags.load(std::memory_order_acquire) & 1)) [[unlikely]]
			fg_InitRandomThreadLocal();
		return *static_cast<CRandomState *>(g_RandomSetup.f_GetHolder().f_GetRaw());
	}
}
