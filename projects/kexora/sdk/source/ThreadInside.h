#pragma once
// Which sessions the calling thread is inside: each call through a handle and each callback of a session that may
// run the host's code is a stay (CInside) of the thread, kept in a chain per thread. A close that finds the thread
// inside the handle's real session is deferred to the outermost such stay (HandleTable.h): a host may close its
// session from its own callback, or from inside a call through it.
//
// A session is never ended on a thread that is inside it, and a thread inside any session never waits there for
// another session's calls and callbacks (two callbacks that close each other's session would wait for each other):
// such a close goes to a thread of the library at once. Where the library cannot tell (no thread-local slot could
// be had), every close goes to a thread of the library. Where no such thread can be started, the closes wait, with
// their records claimed and a line in the log; the library starts their thread again itself (the next open or
// close, the workers and pool threads of the library, a close thread that ends), so they never need a host call.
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
		friend void fg_CloseClaimed(CKXSDK_SessionHandle *_pHandle) noexcept;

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

	// One callback of the module that may run the host's code: a stay inside the session of _Root (a close made in
	// it is deferred), and a hold of the session's record, so that a close made on another thread waits for the
	// callback before it ends the module. f_IsOpen is false once the session's close has begun: the host's code is
	// then not called any more.
	class CCallbackStay
	{
	public:
		explicit CCallbackStay(CRecord &_Root) noexcept : mp_Inside(CInside::EWay_Callback), mp_Call(&_Root.m_Handle), mp_Root(_Root)
		{
			if (mp_Call.f_IsOpen()) [[likely]]
			{
				mp_Inside.f_Enter(_Root);
				mp_ThreadId = fg_NoteCallbackThread(_Root);
			}
		}
		~CCallbackStay()
		{
			if (mp_ThreadId)
				fg_ForgetCallbackThread(mp_Root, mp_ThreadId);
		}
		CCallbackStay(CCallbackStay const &) = delete;
		CCallbackStay &operator=(CCallbackStay const &) = delete;
		bool f_IsOpen() const noexcept { return mp_Call.f_IsOpen(); }

	private:
		// The stay outlives the hold: the closes deferred to it wait for no hold of its own.
		CInside mp_Inside;
		CCall mp_Call;
		CRecord &mp_Root;
		std::uint32_t mp_ThreadId = 0;
	};

	// Ends the handle whose close the caller claimed (fg_BeginClose): deferred when the calling thread is inside
	// the handle's real session, handed to a thread of the library when the thread is inside another session or
	// that cannot be known, else destroyed now.
	// The destruction contains every fault of the module (it is logged), so a claimed close always succeeds.
	void fg_CloseClaimed(CKXSDK_SessionHandle *_pHandle) noexcept;
	// Starts the thread for closes that are still waiting for one, if any (cheap when there are none).
	void fg_RunWaitingCloses() noexcept;
	// Takes the slot of the stays now (at the library's load), so that no call or close needs a free index later;
	// without one now, the first stay tries again.
	void fg_TakeInsideSlot() noexcept;

	// Test seams: how the thread that runs deferred closes is started (it must run _fRun(_pFirst) and throw when it
	// cannot be started), and the thread-local slot of the stays (TLS_OUT_OF_INDEXES: none). Null: the real ones.
	using FStartCloseThread = void (*)(umint (*_fRun)(void *), void *_pFirst);
	void fg_SetCloseThreadStarter(FStartCloseThread _fStart) noexcept;
	using FInsideSlotSource = unsigned long (*)();
	void fg_SetInsideSlotSource(FInsideSlotSource _fSlot) noexcept;
}
