#include "dravinkel/core/source/platform/ProcessAtom.h"

#include <windows.h>

#include <cwchar>

namespace NDvk::NSys
{
	namespace
	{
		// Base name followed by the bit number in decimal, in a fixed buffer: atom names are at most 255 units.
		constexpr mint mc_MaxAtomName = 256;

		bool fg_BitName(wchar_t (&o_Name)[mc_MaxAtomName], wchar_t const *_pBaseName, int _Bit)
		{
			int Length = swprintf(o_Name, mc_MaxAtomName, L"%ls%d", _pBaseName, _Bit);
			return Length > 0 && Length < mc_MaxAtomName;
		}
	}

	void fg_PublishAtomValue(wchar_t const *_pBaseName, std::uint64_t _Value)
	{
		if (FindAtomW(_pBaseName))
			return;
		AddAtomW(_pBaseName);
		for (int Bit = 0; Bit < 64; ++Bit)
		{
			if (!(_Value & (std::uint64_t(1) << Bit)))
				continue;
			wchar_t Name[mc_MaxAtomName];
			if (fg_BitName(Name, _pBaseName, Bit))
				AddAtomW(Name);
		}
	}

	bool fg_ReadAtomValue(wchar_t const *_pBaseName, std::uint64_t &o_Value)
	{
		if (!FindAtomW(_pBaseName))
			return false;
		std::uint64_t Value = 0;
		for (int Bit = 0; Bit < 64; ++Bit)
		{
			wchar_t Name[mc_MaxAtomName];
			if (fg_BitName(Name, _pBaseName, Bit) && FindAtomW(Name))
				Value |= std::uint64_t(1) << Bit;
		}
		o_Value = Value;
		return true;
	}
}
