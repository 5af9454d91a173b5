#pragma once
// Text of a crash report, built without the memory manager: the characters live in a region reserved from the
// system once per module and committed as the text grows. A text that would outgrow the region is cut; nothing
// is reported, since the report is all there is.
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NSys
{
	class CCrashText
	{
	public:
		// A text over the next free part of the module's report region; texts end in the reverse order of their
		// construction (the region works as a stack).
		CCrashText() noexcept;
		~CCrashText();
		CCrashText(CCrashText const &) = delete;
		CCrashText &operator=(CCrashText const &) = delete;

		CCrashText &f_Add(char const *_pText) noexcept;
		CCrashText &f_Add(char const *_pText, mint _Length) noexcept;
		// UTF-16 converted to UTF-8.
		CCrashText &f_AddWide(wchar_t const *_pText) noexcept;
		// Lower-case hexadecimal, zero-padded to _nDigits (more digits when the value needs them).
		CCrashText &f_AddHex(umint _Value, mint _nDigits = 16) noexcept;
		CCrashText &f_AddDecimal(umint _Value) noexcept;
		CCrashText &f_AddDecimalSigned(mint _Value) noexcept;
		// Decimal zero-padded to _nDigits.
		CCrashText &f_AddDecimalPadded(umint _Value, mint _nDigits) noexcept;
		// The text, then blanks up to _Width characters (left-aligned column).
		CCrashText &f_AddColumn(char const *_pText, mint _Width) noexcept;

		void f_Clear() noexcept;
		char const *f_GetStr() const noexcept { return mp_pStart; }
		mint f_GetLen() const noexcept { return mp_Length; }
		bool f_IsEmpty() const noexcept { return mp_Length == 0; }
		// Scratch space of _Size bytes after the text, valid until the text grows; null when none is left.
		void *f_GetScratch(umint _Size) noexcept;

		// Reserves the module's region (idempotent); the crash handling installation calls it so that a crash
		// finds it ready.
		static void fs_ReserveRegion() noexcept;

	private:
		bool fp_Ensure(mint _Extra) noexcept;

		char *mp_pStart = nullptr;
		mint mp_Length = 0;
		mint mp_Committed = 0; // bytes committed from mp_pStart on
		mint mp_Capacity = 0;  // bytes reserved from mp_pStart on
	};

	// A UTF-8 text formatted into a fixed buffer: the decimal form of a value.
	struct CDecimalText
	{
		explicit CDecimalText(umint _Value) noexcept;
		char m_Text[24];
	};
}
