#pragma once
// Which sessions the calling thread is inside: each call through a handle and each callback of a session that may
// run the host's code is a stay (CInside) of the thread, kept in a chain per thread. A close that finds the thread
// inside the handle's real session is deferred to the outermost such stay (HandleTable.h): a host may close its
// session from its own callback, or from inside a call through it.
#include "projects/kexora/sdk/source/HandleTable.h"

#include <cstdint>

namespace NKXSdkHandles
{
	class CInside
	{
	public:
		enum EWay : std::uint8_t
		{
			// A call of the host through a handle: deferred closes run on the way out of the outermost one.
			EWay_Call,
			// A callback of the module (its worker or a thread of its own): deferred closes go to a thread of the
			// library, since the module's code is still under the callback.
			EWay_Callback,
		};

		explicit CInside(EWay _Way) noexcept : mp_Way(_Way) {}
		// Leaves the session, running or handing over the closes deferred to this stay.
		~CInside()
		{
			if (mp_pRoot)
				fp_Leave();
		}
		CInside(CInside const &) = delete;
		CInside &operator=(CInside const &) = delete;

		// The thread is inside the real session of _pRecord from now until the destruction.
		void f_Enter(CRecord &_Record) noexcept;

	private:
		friend std::int32_t fg_CloseClaimed(CKXSDK_SessionHandle *_pHandle) noexcept;

		void fp_Leave() noexcept;

		CRecord *mp_pRoot = nullptr;
		CInside *mp_pOuter = nullptr;
		// Closes deferred to this stay: virtual sessions first, since a real session's destruction waits for them.
		CRecord *mp_pDeferredVirtual = nullptr;
		CRecord *mp_pDeferredReal = nullptr;
		EWay mp_Way;
	};

	// One call of the host through a handle: holds the record (CCall) and is a stay inside the handle's session
	// while the call is open. The stay outlives the hold, so a close deferred to it never waits for its own call.
	class CHandleCall
	{
	public:
		explicit CHandleCall(CKXSDK_SessionHandle *_pHandle) noexcept : mp_Inside(CInside::EWay_Call), mp_Call(_pHandle)
		{
			if (mp_Call.f_IsOpen()) [[likely]]
				mp_Inside.f_Enter(fg_Record(_pHandle));
		}
		bool f_IsOpen() const noexcept { return mp_Call.f_IsOpen(); }

	private:
		CInside mp_Inside;
		CCall mp_Call;
	};

	// Ends the handle whose close the caller claimed (fg_BeginClose): deferred when the calling thread is inside
	// the handle's real session, else destroyed now. 0, or 12 when the destruction threw.
	std::int32_t fg_CloseClaimed(CKXSDK_SessionHandle *_pHandle) noexcept;
}
