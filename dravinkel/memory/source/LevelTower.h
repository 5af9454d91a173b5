#pragma once
// Buddy allocator over the runs of one region: seven bit tables, one per order k = 0..6, bit g of order k standing
// for the aligned group of runs [g * 2^k, (g + 1) * 2^k). A bit is set while any run of its group is in use. When an
// order has an odd number of groups its last group has no parent and no buddy (unpaired); the runs an order does not
// cover are reached only through lower orders. Allocation takes the highest free group, so a region fills from its
// end. Owned by the region's thread: no locking.
#include "dravinkel/memory/source/BitTable.h"

namespace NDvk::NMem
{
	template <umint t_nRuns>
	class TCLevelTower
	{
	public:
		static constexpr umint mc_MaxOrder = 6;
		static constexpr umint mc_nRuns = t_nRuns;

		static constexpr umint fs_GroupCount(umint _Order) noexcept { return t_nRuns >> _Order; }

		// The group has neither parent nor buddy: the last group of an order with an odd count.
		static constexpr bool fs_IsUnpaired(umint _Order, umint _Group) noexcept
		{
			umint Count = fs_GroupCount(_Order);
			return (Count & 1) && _Group == Count - 1;
		}

		// The highest wholly free group of the order, its runs marked used; -1 (and no change) when none.
		mint f_Alloc(umint _Order) noexcept
		{
			mint Group = fp_Dispatch(_Order, [](auto &_Table) { return _Table.f_AllocHighest(); });
			if (Group < 0)
				return -1;
			umint uGroup = umint(Group);
			if (_Order < mc_MaxOrder && !fs_IsUnpaired(_Order, uGroup) && !f_TestGroup(_Order + 1, uGroup >> 1))
				fp_MarkUp(_Order + 1, uGroup >> 1);
			for (umint Lower = _Order; Lower-- > 0;)
			{
				umint Shift = _Order - Lower;
				fp_Dispatch(Lower, [&](auto &_Table) { _Table.f_SetRange(uGroup << Shift, umint(1) << Shift); });
			}
			return Group;
		}

		// Gives back a group that f_Alloc returned for the same order.
		void f_Free(umint _Order, umint _Group) noexcept
		{
			fp_ReleaseUp(_Order, _Group);
			for (umint Lower = _Order; Lower-- > 0;)
			{
				umint Shift = _Order - Lower;
				fp_Dispatch(Lower, [&](auto &_Table) { _Table.f_ClearRange(_Group << Shift, umint(1) << Shift); });
			}
		}

		// The lowest wholly free group of the order, or -1; changes nothing.
		mint f_FindFirstFree(umint _Order) const noexcept
		{
			return fp_Dispatch(_Order, [](auto const &_Table) { return _Table.f_FindFirstClear(); });
		}

		bool f_TestGroup(umint _Order, umint _Group) const noexcept
		{
			return fp_Dispatch(_Order, [&](auto const &_Table) { return _Table.f_Test(_Group); });
		}

		bool f_IsOrderFull(umint _Order) const noexcept
		{
			return fp_Dispatch(_Order, [](auto const &_Table) { return _Table.f_IsFull(); });
		}

		// Number of groups of the order that have a run in use.
		umint f_CountUsedGroups(umint _Order) const noexcept
		{
			return fp_Dispatch(_Order, [](auto const &_Table) { return _Table.f_CountSet(); });
		}

		// No run in use. Every paired bit has a parent, so a run in use shows at order 6 or at an unpaired bit.
		bool f_IsAllFree() const noexcept
		{
			if (!mp_Order6.f_IsEmpty())
				return false;
			for (umint Order = 0; Order < mc_MaxOrder; ++Order)
			{
				umint Count = fs_GroupCount(Order);
				if ((Count & 1) && f_TestGroup(Order, Count - 1))
					return false;
			}
			return true;
		}

		void f_Reset() noexcept
		{
			for (umint Order = 0; Order <= mc_MaxOrder; ++Order)
				fp_Dispatch(Order, [](auto &_Table) { _Table.f_Reset(); });
		}

	private:
		void fp_MarkUp(umint _Order, umint _Group) noexcept
		{
			for (;;)
			{
				fp_Dispatch(_Order, [&](auto &_Table) { _Table.f_Set(_Group); });
				if (_Order >= mc_MaxOrder || fs_IsUnpaired(_Order, _Group) || f_TestGroup(_Order + 1, _Group >> 1))
					return; // a parent already set has all its ancestors set
				++_Order;
				_Group >>= 1;
			}
		}

		void fp_ReleaseUp(umint _Order, umint _Group) noexcept
		{
			for (;;)
			{
				fp_Dispatch(_Order, [&](auto &_Table) { _Table.f_Clear(_Group); });
				if (_Order >= mc_MaxOrder || fs_IsUnpaired(_Order, _Group) || f_TestGroup(_Order, _Group ^ 1))
					return;
				if (!f_TestGroup(_Order + 1, _Group >> 1))
					return;
				++_Order;
				_Group >>= 1;
			}
		}

		template <typename tf_CFunction>
		decltype(auto) fp_Dispatch(umint _Order, tf_CFunction &&_Function)
		{
			switch (_Order)
			{
			case 0: return _Function(mp_Order0);
			case 1: return _Function(mp_Order1);
			case 2: return _Function(mp_Order2);
			case 3: return _Function(mp_Order3);
			case 4: return _Function(mp_Order4);
			case 5: return _Function(mp_Order5);
			default: return _Function(mp_Order6);
			}
		}

		template <typename tf_CFunction>
		decltype(auto) fp_Dispatch(umint _Order, tf_CFunction &&_Function) const
		{
			switch (_Order)
			{
			case 0: return _Function(mp_Order0);
			case 1: return _Function(mp_Order1);
			case 2: return _Function(mp_Order2);
			case 3: return _Function(mp_Order3);
			case 4: return _Function(mp_Order4);
			case 5: return _Function(mp_Order5);
			default: return _Function(mp_Order6);
			}
		}

		// Highest order first.
		TCBitTable<(t_nRuns >> 6)> mp_Order6;
		TCBitTable<(t_nRuns >> 5)> mp_Order5;
		TCBitTable<(t_nRuns >> 4)> mp_Order4;
		TCBitTable<(t_nRuns >> 3)> mp_Order3;
		TCBitTable<(t_nRuns >> 2)> mp_Order2;
		TCBitTable<(t_nRuns >> 1)> mp_Order1;
		TCBitTable<t_nRuns> mp_Order0;
	};
}
