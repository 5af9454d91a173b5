/*
 * Compares file names without regard to case, as the file system does. Each UTF-8 code point is
 * mapped through the platform's upper-case table, and the two sides are compared unit by unit.
 * Ordering, equality and prefix tests all share that mapping, and code points above 0xFFFF stay as
 * they are.
 */
#include "dravinkel/file/source/FileNameCompare.h"

#include "dravinkel/file/source/platform/UpperCaseTable.h"
#include "dravinkel/string/source/Encoding.h"

namespace NDvk::NFile
{
	namespace
	{
		constexpr std::uint32_t gc_LastTableUnit = 0xFFFF;

		// Above the table the file system cases nothing: a surrogate pair's units map to themselves.
		inline std::uint32_t fg_Upper(std::uint16_t const *_pTable, std::uint32_t _CodePoint) noexcept
		{
			// The table has an entry for each value from 0 to 0xFFFF.
			return _CodePoint <= gc_LastTableUnit ? _pTable[_CodePoint] : _CodePoint;
		}
	}

	std::uint32_t fg_FileNameUpperCase(std::uint32_t _CodePoint) noexcept
	{
		return fg_Upper(NSys::NFile::fg_GetUpperCaseTable(), _CodePoint);
	}

	int fg_CompareFileNames(char const *_pLeft, mint _nLeft, char const *_pRight, mint _nRight) noexcept
	{
		std::uint16_t const *pTable = NSys::NFile::fg_GetUpperCaseTable();
		NStr::CUTF8Iterator Left(_pLeft, _nLeft);
		NStr::CUTF8Iterator Right(_pRight, _nRight);
		for (;; Left.f_Next(), Right.f_Next())
		{
			std::uint32_t LeftUpper = fg_Upper(pTable, Left.f_GetCurrent());
			std::uint32_t RightUpper = fg_Upper(pTable, Right.f_GetCurrent());
			if (LeftUpper != RightUpper)
				return LeftUpper < RightUpper ? -1 : 1;
			// Equal units of 0 mean both names ended at the same step. For "a" against "ab", the
			// second step compares 0 with 'B' and returns -1, so the shorter name sorts first.
			if (LeftUpper == 0)
				return 0;
		}
	}

	int fg_CompareFileNames(NStr::CStr const &_Left, NStr::CStr const &_Right) noexcept
	{
		return fg_CompareFileNames(_Left.f_GetStr(), _Left.f_GetLen(), _Right.f_GetStr(), _Right.f_GetLen());
	}

	bool fg_FileNamesEqual(NStr::CStr const &_Left, NStr::CStr const &_Right) noexcept
	{
		return fg_CompareFileNames(_Left, _Right) == 0;
	}

	bool fg_FileNamesEqual(NStr::CStr const &_Left, char const *_pRight) noexcept
	{
		return fg_CompareFileNames(_Left.f_GetStr(), _Left.f_GetLen(), _pRight, NStr::fg_TextLen(_pRight)) == 0;
	}

	bool fg_FileNameStartsWith(NStr::CStr const &_Path, char const *_pPrefix) noexcept
	{
		std::uint16_t const *pTable = NSys::NFile::fg_GetUpperCaseTable();
		NStr::CUTF8Iterator Path(_Path);
		NStr::CUTF8Iterator Prefix(_pPrefix);
		for (;; Path.f_Next(), Prefix.f_Next())
		{
			// The prefix's end is tested first, so an empty prefix matches any path. A path
			// shorter than the prefix fails when its 0 meets a prefix unit.
			if (Prefix.f_GetCurrent() == 0)
				return true;
			if (fg_Upper(pTable, Path.f_GetCurrent()) != fg_Upper(pTable, Prefix.f_GetCurrent()))
				return false;
		}
	}

	bool fg_FileNameStartsWith(NStr::CStr const &_Path, NStr::CStr const &_Prefix) noexcept
	{
		return fg_FileNameStartsWith(_Path, _Prefix.f_GetStr());
	}
}
