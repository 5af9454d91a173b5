/*
 * Marks at compile time every slot that the runtime calls itself and every slot named by the
 * export list, then finds the first marked slot that a loaded module's interface leaves null.
 */
#include "projects/kexora/sdk/source/InterfaceCheck.h"

#include <array>

namespace
{
	using CUsedSlots = std::array<bool, CKXSdk_InterfaceTable::mc_nSlots>;

	constexpr CUsedSlots fs_UsedSlots()
	{
		CUsedSlots Used{};
		for (mint Slot : {NKXSdkSlot::mc_LoginState, NKXSdkSlot::mc_TakeCipher, NKXSdkSlot::mc_SetCallback, NKXSdkSlot::mc_Process,
				 NKXSdkSlot::mc_Login, NKXSdkSlot::mc_End, NKXSdkSlot::mc_Usable, NKXSdkSlot::mc_Sequence, NKXSdkSlot::mc_GetImpersonation})
		{
			Used[Slot] = true;
		}
#define QVTSDK_ON_FORWARD(s, n, t, p, a) Used[s] = true;
#define QVTSDK_ON_OWN(s, n, t, p, a) Used[s] = true;
#include "projects/kexora/sdk/source/ForEachExport.h"
		return Used;
	}

	constexpr CUsedSlots gc_UsedSlots = fs_UsedSlots();
}

mint fg_FirstMissingSlot(CKXSdk_Interface const *_pInterface)
{
	for (mint Slot = 0; Slot < CKXSdk_InterfaceTable::mc_nSlots; ++Slot)
	{
		// With no table, the first used slot counts as missing, so the open fails instead of
		// crashing at a call.
		if (gc_UsedSlots[Slot] && (!_pInterface->m_pTable || !_pInterface->m_pTable->m_Slots[Slot]))
			return Slot;
	}
	return -1;
}
