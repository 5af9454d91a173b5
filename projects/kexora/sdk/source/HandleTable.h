#pragma once
// Every handle given to the host is a record of one table that is never freed. Closing a handle turns its record
// into a closed one: calls through it get no interface and a second close fails, and the calls through live
// handles pay nothing for it (the record's operation table is the check). A closed record is taken again only
// after many other handles were closed, so a stale handle does not reach a session opened after it.
#include "projects/kexora/sdk/source/SdkInterface.h"

#include <cstdint>

namespace NKXSdkHandles
{
	// The kind word of a closed record (live records carry 1 or 0).
	constexpr std::uint32_t mc_KindClosed = 0xFFFFFFFF;
	// How many records the table holds, and how many closed ones wait before the oldest is taken again.
	constexpr std::uint32_t mc_nRecords = 65536;
	constexpr std::uint32_t mc_nQuarantined = 16384;

	struct alignas(32) CRecord
	{
		CKXSDK_SessionHandle m_Handle;
		void *m_pObject;
	};

	// A live record for _pObject with the given operations and kind; null when every record is live.
	CKXSDK_SessionHandle *fg_Open(CKXSDK_SessionHandleTable const *_pTable, std::uint32_t _Kind, void *_pObject);
	// Closes a live record; it waits behind the other closed ones before it is taken again.
	void fg_Close(CKXSDK_SessionHandle *_pHandle);

	inline void *fg_Object(CKXSDK_SessionHandle *_pHandle)
	{
		return reinterpret_cast<CRecord *>(_pHandle)->m_pObject;
	}
	inline bool fg_IsClosed(CKXSDK_SessionHandle const *_pHandle)
	{
		return _pHandle->m_Kind == mc_KindClosed;
	}
}
