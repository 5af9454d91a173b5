// The forwarding exports, one per line of ExportTable.inc: acquire the interface through handle slot 0, call the
// export's slot with the arguments as they came (or give 38 without an interface), release through handle slot 1 on
// both paths. The interface is asked for on every call: a virtual session may lend another connection each time.
#include "projects/kexora/sdk/source/Exports.h"

namespace
{
	constexpr std::int32_t mc_NoInterface = 38;

	template <mint t_Slot, typename... t_CArgs>
	inline std::int32_t fg_Forward(CKXSDK_SessionHandle *_pHandle, t_CArgs... _Args)
	{
		CKXSdk_Interface *pInterface = _pHandle->m_pTable->m_pAcquireInterface(_pHandle);
		std::int32_t Result = mc_NoInterface;
		if (pInterface)
			Result = fg_CallSlot<t_Slot, std::int32_t, t_CArgs...>(pInterface, _Args...);
		_pHandle->m_pTable->m_pReleaseInterface(_pHandle);
		return Result;
	}
}

extern "C" {
#define QVTSDK_ON_FORWARD(s, n, t, p, a)                                                                               \
	std::int32_t n(CKXSDK_SessionHandle *_pHandle QVTSDK_LIST(p))                                                      \
	{                                                                                                                  \
		return fg_Forward<s>(_pHandle QVTSDK_LIST(a));                                                                           \
	}
#include "projects/kexora/sdk/source/ForEachExport.h"
}
