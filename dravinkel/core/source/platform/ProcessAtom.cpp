#include "dravinkel/core/source/platform/ProcessAtom.h"

#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NDvk::NSys
{
	namespace
	{
		// Atom names live in the fixed UTF-16 output of 128 units (127 and the terminator); the published names
		// ("VrxCrossModuleMemManAtom", "VrxAssertAtom", "VrxDeadLockAtom") are far shorter.
		constexpr mint mc_AtomNameUnits = 128;
		using CAtomName = NStr::TCWStrFixed<mc_AtomNameUnits>;
		using CAtomNameFormat = NStr::TCFormat<NStr::TCFormatFixedTraits<wchar_t, mc_AtomNameUnits>>;

		// The base name followed by the bit number. False when the name would not fit whole: a cut name could
		// stand for another bit.
		bool fg_BitName(CAtomName &o_Name, wchar_t const *_pBaseName, std::uint64_t _Bit)
		{
			// The format text is the base name, its braces doubled, and the item of the bit number.
			wchar_t FormatText[2 * mc_AtomNameUnits + 3];
			mint nBase = 0;
			mint n = 0;
			for (wchar_t const *pChar = _pBaseName; *pChar; ++pChar, ++nBase)
			{
				if (n + 2 > 2 * mc_AtomNameUnits)
					return false;
				if (*pChar == L'{')
					FormatText[n++] = L'{';
				FormatText[n++] = *pChar;
			}
			FormatText[n++] = L'{';
			FormatText[n++] = L'}';
			FormatText[n] = 0;

			CAtomNameFormat Format(FormatText);
			Format << _Bit;
			Format.f_GetStr(o_Name);
			return o_Name.f_GetLen() == nBase + (_Bit < 10 ? 1 : 2);
		}
	}

	void fg_PublishAtomValue(wchar_t const *_pBaseName, std::uint64_t _Value)
	{
		if (FindAtomW(_pBaseName))
			return;
		AddAtomW(_pBaseName);
		for (std::uint64_t Bit = 0; Bit < 64; ++Bit)
		{
			if (!(_Value & (std::uint64_t(1) << Bit)))
				continue;
			CAtomName Name;
			if (fg_BitName(Name, _pBaseName, Bit))
				AddAtomW(Name.f_GetStr());
		}
	}

	bool fg_ReadAtomValue(wchar_t const *_pBaseName, std::uint64_t &o_Value)
	{
		if (!FindAtomW(_pBaseName))
			return false;
		std::uint64_t Value = 0;
		for (std::uint64_t Bit = 0; Bit < 64; ++Bit)
		{
			CAtomName Name;
			if (fg_BitName(Name, _pBaseName, Bit) && FindAtomW(Name.f_GetStr()))
				Value |= std::uint64_t(1) << Bit;
		}
		o_Value = Value;
		return true;
	}
}
