// The forwarding exports, one per line of ExportTable.inc: acquire the interface through handle slot 0, call the
// export's slot with the arguments as they came (or give 38 without an interface), release through handle slot 1 on
// both paths. The interface is asked for on every call: a virtual session may lend another connection each time.
// A null handle gets 38 too; a closed one needs no test here, its record's operations give no interface.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/ResultTable.h"

namespace
{
	template <mint t_Slot, typename... t_CArgs>
	inline std::int32_t fg_Forward(CKXSDK_SessionHandle *_pHandle, t_CArgs... _Args)
	{
		if (!_pHandle) [[unlikely]]
			return NKXSdkResult::mc_NoInterface;
		// The release goes to the operations the acquire used, even if the handle is closed in between.
		CKXSDK_SessionHandleTable const *pTable = _pHandle->m_pTable;
		CKXSdk_Interface *pInterface = pTable->m_pAcquireInterface(_pHandle);
		std::int32_t Result = NKXSdkResult::mc_NoInterface;
		if (pInterface)
			Result = fg_CallSlot<t_Slot, std::int32_t, t_CArgs...>(pInterface, _Args...);
		pTable->m_pReleaseInterface(_pHandle);
		return Result;
	}
}

extern "C" {
#define QVTSDK_ON_FORWARD(s, n, t, p, a)                                                                               \
	std::int32_t n(CKXSDK_SessionHandle *_pHandle QVTSDK_LIST(p))                                                      \
	{                                                                                                                  \
		return fg_Forward<s>(_pHandle QVTSDK_LIST(a));                                                                 \
	}
#include "projects/kexora/sdk/source/ForEachExport.h"
}
