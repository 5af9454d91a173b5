// The forwarding exports, one per line of ExportTable.inc: the export's slot with the arguments as they came.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/InterfaceCall.h"

namespace
{
	// Calls slot t_Slot of the session's interface with the arguments copied by value in their
	// order; when fg_WithInterface finds no interface, its answer is returned instead of the
	// slot's.
	template <mint t_Slot, typename... t_CArgs>
	inline std::int32_t fg_Forward(CKXSDK_SessionHandle *_pHandle, t_CArgs... _Args)
	{
		return fg_WithInterface(_pHandle,
			[&](CKXSdk_Interface *_pInterface) { return fg_CallSlot<t_Slot, std::int32_t, t_CArgs...>(_pInterface, _Args...); });
	}
}

extern "C" {
// Each forwarder line yields a C function named n that takes the handle followed by the parameters
// in p, and passes the names in a, in order, to fg_Forward with slot s; an empty list leaves only
// the handle.
#define QVTSDK_ON_FORWARD(s, n, t, p, a)                                                                               \
	std::int32_t n(CKXSDK_SessionHandle *_pHandle QVTSDK_LIST(p))                                                      \
	{                                                                                                                  \
		return fg_Forward<s>(_pHandle QVTSDK_LIST(a));                                                                 \
	}
#include "projects/kexora/sdk/source/ForEachExport.h"
}
