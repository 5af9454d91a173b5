#pragma once
// A non-owning string over characters that their owner keeps alive: {pointer, capacity, length}. The platform layer
// hands paths out this way (a file handle's path for its error messages) without copying them. Capacity 0 marks a
// read-only reference; a length holding the unmeasured mark is measured on the next read and stored.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/CaseLatin1.h"

#include <cstdint>
#include <type_traits>

namespace NDvk::NStr
{
	template <typename t_CChar>
	class TCStrRef
	{
	public:
		using CChar = t_CChar;
		static constexpr mint mc_UnmeasuredLen = 0x3FFFFFFFFFFFFFFF;

		/// The empty read-only reference.
		TCStrRef() noexcept = default;
		/// A read-only reference to a zero-terminated text, measured on first use.
		TCStrRef(t_CChar const *_pText) noexcept
			: fp_pChars(const_cast<t_CChar *>(_pText ? _pText : &mc_Empty))
			, fp_Capacity(0)
			, fp_Length(mc_UnmeasuredLen)
		{
		}
		/// A reference to _Capacity writable characters (0: read-only) holding _Length of them (or the mark).
		TCStrRef(t_CChar *_pChars, umint _Capacity, mint _Length) noexcept
			: fp_pChars(_pChars ? _pChars : const_cast<t_CChar *>(&mc_Empty))
			, fp_Capacity(_pChars ? _Capacity : 0)
			, fp_Length(_pChars ? _Length : 0)
		{
		}

		t_CChar const *f_GetStr() const noexcept
		{
			return fp_pChars;
		}
		umint f_GetCapacity() const noexcept
		{
			return fp_Capacity;
		}
		/// The length in units; an unmeasured length is measured up to the terminator and stored.
		mint f_GetLen() const noexcept
		{
			if (fp_Length == mc_UnmeasuredLen)
				fp_Length = fsp_Measure(fp_pChars);
			return fp_Length;
		}
		/// The length field as stored (the unmeasured mark included).
		mint f_GetStoredLen() const noexcept
		{
			return fp_Length;
		}

		/// Writes a zero unit at the start when the reference is writable; the length becomes 0 either way.
		void f_Clear() noexcept
		{
			if (fp_Capacity != 0)
				fp_pChars[0] = 0;
			fp_Length = 0;
		}

		/// Changes the characters in place (a-z and U+00E0-U+00FF move 32 down) up to the first zero unit or the
		/// length, whichever comes first; returns a read-only reference to them.
		TCStrRef f_UpperCase() const noexcept
		{
			return fp_ChangeCase(true);
		}
		/// As f_UpperCase with A-Z and U+00C0-U+00DF moving 32 up.
		TCStrRef f_LowerCase() const noexcept
		{
			return fp_ChangeCase(false);
		}

	private:
		static_assert(sizeof(t_CChar) >= 2, "the Latin-1 folding works on code units of 16 or 32 bits");
		static constexpr t_CChar mc_Empty = 0;

		static mint fsp_Measure(t_CChar const *_pText) noexcept
		{
			mint n = 0;
			while (_pText[n])
				++n;
			return n;
		}

		TCStrRef fp_ChangeCase(bool _bUpper) const noexcept
		{
			// The unmeasured mark stands for "up to the terminator": the loop below stops there anyway.
			mint Limit = fp_Length;
			mint n = 0;
			for (; n < Limit && fp_pChars[n]; ++n)
			{
				std::uint32_t Unit = std::uint32_t(fp_pChars[n]);
				fp_pChars[n] = t_CChar(_bUpper ? fg_UpperCaseCodePoint(Unit) : fg_LowerCaseCodePoint(Unit));
			}
			if (fp_Length == mc_UnmeasuredLen)
				fp_Length = fsp_Measure(fp_pChars);
			return TCStrRef(fp_pChars, 0, fp_Length);
		}

		t_CChar *fp_pChars = const_cast<t_CChar *>(&mc_Empty);
		umint fp_Capacity = 0;
		mutable mint fp_Length = 0;
	};
}
