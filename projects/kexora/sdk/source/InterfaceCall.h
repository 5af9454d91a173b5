#pragma once
// The one way an export reaches the module: acquire the interface through handle slot 0, call, release through
// handle slot 1 on every path. The interface is asked for on every call: a virtual session may lend another
// connection each time.
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/source/ResultTable.h"
#include "projects/kexora/sdk/source/SdkInterface.h"

// Runs _fCall(interface) for one call of a handle; 38 for a null handle, a handle whose close has begun, or
// without an interface. The call holds the handle's record throughout (HandleTable.h).
template <typename t_FCall>
inline std::int32_t fg_WithInterface(CKXSDK_SessionHandle *_pHandle, t_FCall &&_fCall)
{
	if (!_pHandle) [[unlikely]]
		return NKXSdkResult::mc_NoInterface;
	NKXSdkHandles::CCall Call(_pHandle);
	if (!Call.f_IsOpen()) [[unlikely]]
		return NKXSdkResult::mc_NoInterface;
	CKXSDK_SessionHandleTable const *pTable = _pHandle->m_pTable;
	CKXSdk_Interface *pInterface = pTable->m_pAcquireInterface(_pHandle);
	std::int32_t Result = NKXSdkResult::mc_NoInterface;
	if (pInterface)
		Result = _fCall(pInterface);
	pTable->m_pReleaseInterface(_pHandle);
	return Result;
}
