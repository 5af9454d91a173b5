#pragma once
// The one way an export reaches the module: acquire the interface through handle slot 0, call, release through
// handle slot 1 on every path. The interface is asked for on every call: a virtual session may lend another
// connection each time.
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkInterface.h"
#include "projects/kexora/sdk/source/ThreadInside.h"

// Runs _fCall(interface) for one call of a handle; 38 for a null handle, a handle whose close has begun, or
// without an interface. The call holds the handle's record throughout and is a stay inside its session, so a close
// from inside it is deferred to its end (HandleTable.h). Nothing thrown leaves (the host would end): an acquire
// that throws counts as no interface (38), a call that throws answers 12, and the release still runs.
template <typename t_FCall>
inline std::int32_t fg_WithInterface(CKXSDK_SessionHandle *_pHandle, t_FCall &&_fCall) noexcept
{
	if (!_pHandle) [[unlikely]]
		return NKXSdkResult::mc_NoSession;
	NKXSdkHandles::CHandleCall Call(_pHandle);
	if (!Call.f_IsOpen()) [[unlikely]]
		return NKXSdkResult::mc_NoSession;
	CKXSDK_SessionHandleTable const *pTable = _pHandle->m_pTable;
	std::int32_t Result = NKXSdkResult::mc_NoSession;
	try
	{
		// A virtual session's acquire takes its lock before anything that may throw, so the release is owed here
		// too.
		if (CKXSdk_Interface *pInterface = pTable->m_pAcquireInterface(_pHandle))
		{
			try
			{
				Result = _fCall(pInterface);
			}
			catch (...)
			{
				Result = NKXSdkResult::mc_Unspecified;
			}
		}
	}
	catch (...)
	{
	}
	try
	{
		pTable->m_pReleaseInterface(_pHandle);
	}
	catch (...)
	{
		// The call itself has run: its result stands.
	}
	return Result;
}
