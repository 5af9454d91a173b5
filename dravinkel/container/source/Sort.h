#pragma once
// In-place sorting by moves only: quicksort with a middle pivot over inclusive index ranges, insertion sort for
// ranges of up to 13 elements. Elements are moved, never copied, so sorting strings touches no reference count.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"

#include <utility>

namespace NDvk
{
	// Ascending order through the element type's operator <.
	struct CSort_Default
	{
		template <typename t_CElement>
		bool operator ()(t_CElement const &_Left, t_CElement const &_Right) const
		{
			return _Left < _Right;
		}
	};

	namespace NPrivate
	{
		// Stable: an element only passes those strictly greater than itself.
		template <typename t_CElement, typename t_CLess>
		void fg_InsertionSort(t_CElement *_pArray, mint _First, mint _Last, t_CLess const &_Less)
		{
			for (mint k = _First + 1; k <= _Last; ++k)
			{
				t_CElement Value(std::move(_pArray[k]));
				mint j = k;
				for (; j > _First && _Less(Value, _pArray[j - 1]); --j)
					_pArray[j] = std::move(_pArray[j - 1]);
				_pArray[j] = std::move(Value);
			}
		}

		// Partitions [_First, _Last] around the middle element and returns the pivot's final index. Elements equal
		// to the pivot stop both scans and are exchanged, which keeps ranges of equal elements balanced.
		template <typename t_CElement, typename t_CLess>
		mint fg_Partition(t_CElement *_pArray, mint _First, mint _Last, t_CLess const &_Less)
		{
			mint Middle = _First + (_Last - _First) / 2;
			t_CElement Pivot(std::move(_pArray[Middle]));
			_pArray[Middle] = std::move(_pArray[_First]);

			mint i = _First + 1;
			mint j = _Last;
			for (;;)
			{
				while (i < j && _Less(_pArray[i], Pivot))
					++i;
				while (j >= i && _Less(Pivot, _pArray[j]))
					--j;
				if (i >= j)
					break;
				using std::swap;
				swap(_pArray[i], _pArray[j]);
				++i;
				--j;
			}

			if (j != _First)
				_pArray[_First] = std::move(_pArray[j]);
			_pArray[j] = std::move(Pivot);
			return j;
		}
	}

	// Sorts the inclusive index range [_First, _Last] of the array into ascending order under _Less. The recursion
	// always takes the side that is not larger, so its depth stays within log2 of the length.
	template <typename t_CElement, typename t_CLess = CSort_Default>
	void fg_Sort(t_CElement *_pArray, mint _First, mint _Last, t_CLess const &_Less = t_CLess())
	{
		while (_First < _Last)
		{
			if (_Last - _First < 13)
			{
				NPrivate::fg_InsertionSort(_pArray, _First, _Last, _Less);
				return;
			}
			mint Pivot = NPrivate::fg_Partition(_pArray, _First, _Last, _Less);
			if (Pivot - _First > _Last - Pivot)
			{
				fg_Sort(_pArray, Pivot + 1, _Last, _Less);
				_Last = Pivot - 1;
			}
			else
			{
				fg_Sort(_pArray, _First, Pivot - 1, _Less);
				_First = Pivot + 1;
			}
		}
	}
}

namespace NDvk::NContainer
{
	// Sorts the vector's elements in place into ascending order under CSort_Default (for strings: unsigned code
	// units, a proper prefix first).
	template <typename t_CElement, typename... tp_CPolicy>
	void fg_Sort(TCVector<t_CElement, tp_CPolicy...> &_Vector)
	{
		mint Length = _Vector.f_GetLen();
		if (Length > 1)
			NDvk::fg_Sort(_Vector.f_GetArray(), 0, Length - 1, CSort_Default());
	}
}
