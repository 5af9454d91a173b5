/*
 * Builds crash-report text without the heap, in one 64 MB address range reserved from the system
 * once and shared by every text. Each new text claims half of what remains, starting on a 64 KB
 * boundary above the current top, and commits pages only as its content grows. Its destructor
 * decommits those pages and moves the top back to its start, so texts must end in reverse order of
 * construction. When no room is left, a text has a null start and every append does nothing.
 */
#include "dravinkel/core/source/platform/CrashText.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace NDvk::NSys
{
	namespace
	{
		// 64 MB: a report holds the whole committed stack of the crashing thread, 32 bytes a line.
		constexpr umint gc_RegionSize = umint(64) << 20;
		// Pages are committed in this unit, and each text starts on a multiple of it from the
		// region start.
		constexpr umint gc_CommitUnit = umint(64) << 10;

		std::atomic<char *> g_pRegion{nullptr};
		// The next free byte; texts are built one at a time per report and nested as a stack.
		std::atomic<char *> g_pTop{nullptr};

		// Reserves the region on first use. When two threads race, the loser releases its own
		// reservation and uses the winner's; only the winner sets the top.
		char *fg_Region() noexcept
		{
			char *pRegion = g_pRegion.load();
			if (pRegion)
				return pRegion;
			char *pNew = static_cast<char *>(VirtualAlloc(nullptr, gc_RegionSize, MEM_RESERVE, PAGE_READWRITE));
			if (!pNew)
				return nullptr;
			if (!g_pRegion.compare_exchange_strong(pRegion, pNew))
			{
				VirtualFree(pNew, 0, MEM_RELEASE);
				return pRegion;
			}
			g_pTop.store(pNew);
			return pNew;
		}
	}

	void CCrashText::fs_ReserveRegion() noexcept
	{
		fg_Region();
	}

	CCrashText::CCrashText() noexcept
	{
		char *pRegion = fg_Region();
		if (!pRegion)
			return;
		// Start on a commit unit of its own, so the texts below keep theirs.
		char *pTop = g_pTop.load();
		umint Offset = umint(pTop - pRegion);
		// Rounds up to the commit unit; for example, a top 70000 bytes in becomes 131072.
		Offset = (Offset + gc_CommitUnit - 1) & ~(gc_CommitUnit - 1);
		if (Offset >= gc_RegionSize)
			return;
		// Half of what is left, so a text built while this one lives still finds room.
		umint Capacity = ((gc_RegionSize - Offset) / 2) & ~(gc_CommitUnit - 1);
		// When half the rest rounds down below one unit, the text takes all that is left: 64 KB
		// left gives 32 KB, which rounds to 0, so the text gets the whole 64 KB. The first text
		// gets 32 MB, one built while it lives gets 16 MB, and so on.
		if (Capacity < gc_CommitUnit)
			Capacity = gc_RegionSize - Offset;
		mp_pStart = pRegion + Offset;
		mp_Capacity = mint(Capacity);
		g_pTop.store(mp_pStart + Capacity);
		// Commits the first unit so that even the empty text has its terminator.
		if (fp_Ensure(1))
			mp_pStart[0] = 0;
	}

	CCrashText::~CCrashText()
	{
		if (!mp_pStart)
			return;
		// Give the pages back; the next text starts here again.
		if (mp_Committed)
			VirtualFree(mp_pStart, umint(mp_Committed), MEM_DECOMMIT);
		g_pTop.store(mp_pStart);
	}

	// Makes room for _Extra more characters plus the terminator, committing whole 64 KB units up
	// to the capacity. False means the text cannot grow that far. For example, length 0 and _Extra
	// 100 need 101 bytes, so 65536 are committed.
	bool CCrashText::fp_Ensure(mint _Extra) noexcept
	{
		if (!mp_pStart)
			return false;
		mint Needed = mp_Length + _Extra + 1;
		if (Needed <= mp_Committed)
			return true;
		if (Needed > mp_Capacity)
			return false;
		mint NewCommitted = mint((umint(Needed) + gc_CommitUnit - 1) & ~(gc_CommitUnit - 1));
		if (NewCommitted > mp_Capacity)
			NewCommitted = mp_Capacity;
		if (!VirtualAlloc(mp_pStart + mp_Committed, umint(NewCommitted - mp_Committed), MEM_COMMIT, PAGE_READWRITE))
			return false;
		mp_Committed = NewCommitted;
		return true;
	}

	// The scratch starts after the terminator, rounded up to 16 bytes from mp_pStart, so length 5
	// gives offset 16. The extra 16 bytes requested cover that rounding.
	void *CCrashText::f_GetScratch(umint _Size) noexcept
	{
		if (!fp_Ensure(mint(_Size + 16)))
			return nullptr;
		return mp_pStart + ((umint(mp_Length) + 1 + 15) & ~umint(15));
	}

	CCrashText &CCrashText::f_Add(char const *_pText, mint _Length) noexcept
	{
		// A zero or negative length appends nothing.
		if (_Length <= 0)
			return *this;
		if (!fp_Ensure(_Length))
		{
			// Cut to what fits.
			_Length = mp_Capacity - mp_Length - 1;
			if (_Length <= 0 || !fp_Ensure(_Length))
				return *this;
		}
		std::memcpy(mp_pStart + mp_Length, _pText, umint(_Length));
		mp_Length += _Length;
		mp_pStart[mp_Length] = 0;
		return *this;
	}

	CCrashText &CCrashText::f_Add(char const *_pText) noexcept
	{
		return _pText ? f_Add(_pText, mint(std::strlen(_pText))) : *this;
	}

	// Converts twice, once to get the size and once to write. If the UTF-8 form does not fit, none
	// of it is added rather than a part. A conversion with an explicit length writes no
	// terminator, hence the store after it.
	CCrashText &CCrashText::f_AddWide(wchar_t const *_pText) noexcept
	{
		if (!_pText || !*_pText)
			return *this;
		int nWide = int(wcslen(_pText));
		int nBytes = WideCharToMultiByte(CP_UTF8, 0, _pText, nWide, nullptr, 0, nullptr, nullptr);
		if (nBytes <= 0 || !fp_Ensure(nBytes))
			return *this;
		WideCharToMultiByte(CP_UTF8, 0, _pText, nWide, mp_pStart + mp_Length, nBytes, nullptr, nullptr);
		mp_Length += nBytes;
		mp_pStart[mp_Length] = 0;
		return *this;
	}

	// Fills Digits from the back, one nibble at a time, then pads with zeros up to _nDigits but
	// never past 16 digits. For example, 0xab with 4 digits gives "00ab".
	CCrashText &CCrashText::f_AddHex(umint _Value, mint _nDigits) noexcept
	{
		char Digits[17];
		mint n = 0;
		do
		{
			Digits[16 - n] = "0123456789abcdef"[_Value & 15];
			_Value >>= 4;
			++n;
		} while (_Value);
		while (n < _nDigits && n < 16)
		{
			Digits[16 - n] = '0';
			++n;
		}
		return f_Add(Digits + 17 - n, n);
	}

	// Collects digits least significant first, then copies them reversed; 305 collects "503" and
	// yields "305". A 64-bit value has at most 20 digits, so 24 bytes hold it and the terminator.
	CDecimalText::CDecimalText(umint _Value) noexcept
	{
		char Reverse[24];
		int n = 0;
		do
		{
			Reverse[n++] = char('0' + _Value % 10);
			_Value /= 10;
		} while (_Value);
		for (int i = 0; i < n; ++i)
			m_Text[i] = Reverse[n - 1 - i];
		m_Text[n] = 0;
	}

	CCrashText &CCrashText::f_AddDecimal(umint _Value) noexcept
	{
		return f_Add(CDecimalText(_Value).m_Text);
	}

	CCrashText &CCrashText::f_AddDecimalSigned(mint _Value) noexcept
	{
		if (_Value < 0)
		{
			f_Add("-", 1);
			// Negating in unsigned arithmetic gives the magnitude even for the most negative
			// value, which has no positive counterpart in mint. For example, -5 appends "-" then
			// "5".
			return f_AddDecimal(umint(0) - umint(_Value));
		}
		return f_AddDecimal(umint(_Value));
	}

	CCrashText &CCrashText::f_AddDecimalPadded(umint _Value, mint _nDigits) noexcept
	{
		CDecimalText Text(_Value);
		mint Length = mint(std::strlen(Text.m_Text));
		for (; Length < _nDigits; ++Length)
			f_Add("0", 1);
		return f_Add(Text.m_Text);
	}

	// A null text counts as empty and yields _Width blanks. A text longer than _Width is kept
	// whole, with no blanks after it.
	CCrashText &CCrashText::f_AddColumn(char const *_pText, mint _Width) noexcept
	{
		mint Length = _pText ? mint(std::strlen(_pText)) : 0;
		f_Add(_pText, Length);
		for (; Length < _Width; ++Length)
			f_Add(" ", 1);
		return *this;
	}

	void CCrashText::f_Clear() noexcept
	{
		mp_Length = 0;
		// Before any page is committed, there is no byte to write the terminator into.
		if (mp_pStart && mp_Committed)
			mp_pStart[0] = 0;
	}
}
