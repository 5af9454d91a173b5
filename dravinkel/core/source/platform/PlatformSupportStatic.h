#pragma once
// Platform statics built on first use and released once at shutdown: the timer resolution, the file-change-
// notification context and the socket context. The first f_Get constructs the object under the static's own lock
// and registers an exit record with the run-time object; the record's callback only calls f_Release, which
// destroys the object, takes the record out of the run-time object's list and closes the lock's semaphore.
// A static is constant-initialised, so it can be used before the module's static initialisers have run, and its
// record and lock outlive its destructor, so that the release still runs after the module's static destructors.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/thread/source/Mutual.h"

#include <atomic>
#include <new>

namespace NDvk::NSys
{
	template <typename t_CObject>
	class TCPlatformStatic
	{
	public:
		static constexpr umint mc_Flag_Registered = 1; // constructed, its exit record registered
		static constexpr umint mc_Flag_Releasing = 2;  // the release has begun (stays set afterwards)

		/// _pRegistry: the exit-callback registry to register with; null for the module's own.
		constexpr explicit TCPlatformStatic(mint _Priority, CFrameworkRuntime::CExitCallbacks *_pRegistry = nullptr) noexcept
			: mp_Record(this)
			, mp_Priority(_Priority)
			, mp_pRegistry(_pRegistry)
		{
		}
		~TCPlatformStatic()
		{
		}
		TCPlatformStatic(TCPlatformStatic const &) = delete;
		TCPlatformStatic &operator=(TCPlatformStatic const &) = delete;

		/// The object; the first call constructs it and registers its release. A constructor that throws leaves the
		/// static unconstructed and propagates.
		t_CObject &f_Get()
		{
			CFrameworkRuntime::fs_RegisterStatic
				(
					mp_Record
					, *mp_Lock
					, &fsp_ReleaseCallback
					, [this]
					{
						::new (static_cast<void *>(mp_Storage)) t_CObject();
					}
					, mp_Priority
					, fp_GetRegistry()
				)
			;
			return *std::launder(reinterpret_cast<t_CObject *>(mp_Storage));
		}

		/// Destroys the object and unregisters: flag bit 1, the object's destructor, the record removed from the
		/// run-time object's list, flag bit 0 cleared, the lock's semaphore closed. Does nothing when not constructed.
		void f_Release() noexcept
		{
			{
				NThread::TCScopeLock<NThread::TMutual> Lock(*mp_Lock);
				if (!(mp_Record.m_Flags.load(std::memory_order_acquire) & mc_Flag_Registered))
					return;
				mp_Record.m_Flags.fetch_or(mc_Flag_Releasing);
				std::launder(reinterpret_cast<t_CObject *>(mp_Storage))->~t_CObject();
				CFrameworkRuntime::f_RemoveCallback(fp_GetRegistry(), mp_Record);
				mp_Record.m_Link->f_Unlink();
				mp_Record.m_Flags.fetch_and(~mc_Flag_Registered);
			}
			mp_Lock->f_CloseSemaphore();
		}

		umint f_GetFlags() const noexcept
		{
			return mp_Record.m_Flags.load(std::memory_order_acquire);
		}
		CFrameworkRuntime::CExitRecord const &f_GetRecord() const noexcept
		{
			return mp_Record;
		}

	private:
		struct CRecord : CFrameworkRuntime::CExitRecord
		{
			constexpr explicit CRecord(TCPlatformStatic *_pOwner) noexcept
				: m_pOwner(_pOwner)
			{
			}
			TCPlatformStatic *m_pOwner;
		};

		// The run-time object's callback at shutdown.
		static void fsp_ReleaseCallback(CFrameworkRuntime::CExitRecord &_Record)
		{
			static_cast<CRecord &>(_Record).m_pOwner->f_Release();
		}

		CFrameworkRuntime::CExitCallbacks &fp_GetRegistry() const noexcept
		{
			return mp_pRegistry ? *mp_pRegistry : CFrameworkRuntime::fs_GetExitCallbacks();
		}

		CRecord mp_Record;
		// Never destroyed: the release at shutdown takes it after the module's static destructors have run.
		TCNeverDestroyed<NThread::TMutual> mp_Lock;
		mint mp_Priority;
		CFrameworkRuntime::CExitCallbacks *mp_pRegistry;
		alignas(t_CObject) unsigned char mp_Storage[sizeof(t_CObject)] = {};
	};
}
