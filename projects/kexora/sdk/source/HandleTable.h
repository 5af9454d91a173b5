#pragma once
// Every handle given to the host is a record of one table that is never freed. Closing a handle turns its record
// into a closed one: calls through it get no interface and a second close fails, and the calls through live
// handles pay nothing for it (the record's operation table is the check). A closed record is taken again only
// after many other handles were closed, so a stale handle does not reach a session opened after it.
//
// Lifetime: every call through a handle holds its record (CCall) for the whole call, and so does every callback of
// the module into the host's code (its real session's record, on whatever thread the module calls from); a handle's
// object is destroyed only after its close has marked the record closing and seen no call or callback left in it. A call that begins
// once the close has begun gets no object (the export answers 38). A record's fields are read only inside a call
// that holds it, or by the one close that claimed it (fg_BeginClose) until that close ends the record (fg_Close).
//
// A close from inside: a close made by a thread that is inside the library for the handle's real session (a call
// through that session or one of its virtual sessions, or a callback of that session, ThreadInside.h) marks the
// record closing at once and answers 0; the destruction, and with it the module's unload, runs when that thread has
// left its outermost stay inside the session: at once on the way out of that call, or on a thread of the library
// when the stay was a callback (the module's code is still under it, and a worker cannot wait for itself). A close
// made by a thread that is inside another session only is marked the same way and ends on a thread of the library.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/Str.h"
#include "projects/kexora/sdk/source/SdkInterface.h"

#include <atomic>
#include <cstdint>

namespace NKXSdkHandles
{
	// The kind word of a closed record (live records carry 1 or 0).
	constexpr std::uint32_t mc_KindClosed = 0xFFFFFFFF;
	// How many records the table holds, and how many closed ones wait before the oldest is taken again.
	constexpr std::uint32_t mc_nRecords = 65536;
	constexpr std::uint32_t mc_nQuarantined = 16384;

	// The call word of a record: calls under way in the low bits, and two marks of the close.
	constexpr std::uint64_t mc_CallsClosing = std::uint64_t(1) << 63; // a close has begun (and the record stays so)
	constexpr std::uint64_t mc_CallsWaited = std::uint64_t(1) << 62;  // the close waits for the calls to end
	constexpr std::uint64_t mc_CallsCount = mc_CallsWaited - 1;

	// A cache line each: the call words of handles used by different threads must not share one.
	struct alignas(64) CRecord
	{
		// All zero: the table is constant-initialised, and a record's pages are touched only once it is used.
		constexpr CRecord() noexcept
			: m_Handle{}, m_pObject(nullptr), m_Calls(0), m_pRoot(nullptr), m_pNextDeferred(nullptr), m_CallbackThread(0)
		{
		}

		CKXSDK_SessionHandle m_Handle;
		void *m_pObject;
		std::atomic<std::uint64_t> m_Calls;
		CRecord *m_pRoot;         // the record of the real session the handle belongs to (its own for a real one)
		CRecord *m_pNextDeferred; // the claiming close's chain of closes deferred to one thread's stay inside
		// The thread of a callback of the session under way (0: none known), for the line of a close that waits.
		std::atomic<std::uint32_t> m_CallbackThread;
	};

	// Every record is live: no session can get a handle (an open fails with the unspecified error and a log line).
	class CExceptionTableFull : public NDvk::NException::CException
	{
	public:
		using NDvk::NException::CException::CException;
	};

	// A live record for _pObject with the given operations and kind, belonging to the real session of _pRoot (null:
	// it is a real session itself); null when every record is live.
	CKXSDK_SessionHandle *fg_Open(CKXSDK_SessionHandleTable const *_pTable, std::uint32_t _Kind, void *_pObject,
		CKXSDK_SessionHandle *_pRoot = nullptr);
	// How many records fg_Open could take now (never used ones and closed ones).
	std::uint32_t fg_CountFree();
	// Marks the record closing: true for the one caller that did it first (the one that closes the handle).
	bool fg_BeginClose(CKXSDK_SessionHandle *_pHandle);
	// After fg_BeginClose: waits until no call is under way in the record, without a bound. A wait that lasts writes
	// a line naming _Session (and the thread of a callback under way, when known) after the report interval, and
	// again after twice as long each time.
	void fg_WaitForCalls(CKXSDK_SessionHandle *_pHandle, NDvk::NStr::CStr const &_Session);
	// The first report interval of that wait, in milliseconds (30 s; tests shorten it).
	constexpr std::uint32_t mc_CallWaitReportMs = 30000;
	void fg_SetCallWaitReportInterval(std::uint32_t _Milliseconds) noexcept;

	// A callback stay notes its thread in its session's record; the id to give back when it leaves (never 0).
	std::uint32_t fg_NoteCallbackThread(CRecord &_Root) noexcept;
	void fg_ForgetCallbackThread(CRecord &_Root, std::uint32_t _ThreadId) noexcept;
	// Closes the record for good; it waits behind the other closed ones before it is taken again.
	void fg_Close(CKXSDK_SessionHandle *_pHandle);

	inline CRecord &fg_Record(CKXSDK_SessionHandle *_pHandle)
	{
		return *reinterpret_cast<CRecord *>(_pHandle);
	}
	inline void *fg_Object(CKXSDK_SessionHandle *_pHandle)
	{
		return fg_Record(_pHandle).m_pObject;
	}
	inline bool fg_IsClosed(CKXSDK_SessionHandle const *_pHandle)
	{
		return _pHandle->m_Kind == mc_KindClosed;
	}

	// The last call of a closing record wakes its close.
	void fg_WakeClose();

	// One call through a handle: holds the record from construction to destruction. f_IsOpen is false when the
	// handle's close has begun: the call must not reach the object.
	class CCall
	{
	public:
		explicit CCall(CKXSDK_SessionHandle *_pHandle) noexcept : mp_Record(fg_Record(_pHandle))
		{
			mp_bOpen = !(mp_Record.m_Calls.fetch_add(1, std::memory_order_acquire) & mc_CallsClosing);
		}
		~CCall()
		{
			std::uint64_t Old = mp_Record.m_Calls.fetch_sub(1, std::memory_order_release);
			if ((Old & mc_CallsWaited) && (Old & mc_CallsCount) == 1) [[unlikely]]
				fg_WakeClose();
		}
		CCall(CCall const &) = delete;
		CCall &operator=(CCall const &) = delete;

		bool f_IsOpen() const noexcept { return mp_bOpen; }

	private:
		CRecord &mp_Record;
		bool mp_bOpen;
	};
}
