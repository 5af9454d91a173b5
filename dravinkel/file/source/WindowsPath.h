#pragma once
// Framework paths and their Windows forms. Inside the program paths use "/"; only at a Windows call is a path
// turned into UTF-16 with backslashes and, when long or when asked for, the "\\?\" or "\\?\UNC\" prefix; paths
// Windows hands back are turned into the framework form again. The conversions never fail and report nothing.
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"

#include <cstdint>
#include <type_traits>

namespace NDvk::NFile
{
	namespace NPrivate
	{
		// The UTF-16 and UTF-8 string kinds on the heap of t_CStr.
		template <typename t_CStr>
		using TCWideOf = std::conditional_t<t_CStr::CTraits::CParams::mc_bTracked, NStr::CWStr, NStr::CWStrNonTracked>;
		template <typename t_CStr>
		using TCUTF8Of = std::conditional_t<t_CStr::CTraits::CParams::mc_bTracked, NStr::CStr, NStr::CStrNonTracked>;

		// GetShortPathNameW of a UTF-16 path; false when the system gives no short name.
		bool fg_GetShortPathName(wchar_t const *_pPath, NStr::CWStrNonTracked &o_ShortPath);

		template <typename t_CStr>
		bool fg_StartsWith(t_CStr const &_Text, char const *_pPrefix, bool _bIgnoreCase)
		{
			auto const *pText = _Text.f_GetStr();
			for (mint i = 0; _pPrefix[i]; ++i)
			{
				std::uint32_t Unit = std::uint32_t(pText[i]);
				std::uint32_t Expected = std::uint8_t(_pPrefix[i]);
				if (_bIgnoreCase)
				{
					if (Unit >= 'A' && Unit <= 'Z')
						Unit += 32;
					if (Expected >= 'A' && Expected <= 'Z')
						Expected += 32;
				}
				if (Unit != Expected)
					return false;
			}
			return true;
		}

		template <typename t_CStr>
		t_CStr fg_ReplaceUnit(t_CStr const &_Text, typename t_CStr::CChar _From, typename t_CStr::CChar _To)
		{
			t_CStr Result;
			if (_Text.f_IsEmpty())
				return Result;
			Result.f_SetStr(_Text.f_GetStr(), _Text.f_GetLen());
			auto *pChars = Result.fp_GetMutableChars();
			for (mint i = 0, Length = Result.f_GetLen(); i < Length; ++i)
			{
				if (pChars[i] == _From)
					pChars[i] = _To;
			}
			return Result;
		}

		// The long prefix for a backslash path: "\\?\UNC\" for one that begins with two backslashes, else "\\?\".
		template <typename t_CWide>
		t_CWide fg_AddLongPrefix(t_CWide const &_Path)
		{
			wchar_t const *pText = _Path.f_GetStr();
			t_CWide Result;
			if (pText[0] == L'\\' && pText[1] == L'\\')
			{
				Result = L"\\\\?\\UNC\\";
				Result.f_AddStr(pText + 2);
			}
			else
			{
				Result = L"\\\\?\\";
				Result.f_AddStr(pText);
			}
			return Result;
		}

		// A short name without its long prefix again.
		template <typename t_CWide>
		t_CWide fg_RemoveLongPrefix(NStr::CWStrNonTracked const &_Path)
		{
			wchar_t const *pText = _Path.f_GetStr();
			if (fg_StartsWith(_Path, "\\\\?\\UNC\\", true))
			{
				t_CWide Result(L"\\\\");
				Result.f_AddStr(pText + 8);
				return Result;
			}
			if (fg_StartsWith(_Path, "\\\\?\\", false))
				return t_CWide(pText + 4);
			return t_CWide(pText);
		}
	}

	// fg_GetPortablePath, the framework form of a Windows or framework path, is the string layer's (PathText.h).

	template <typename t_COut = void, typename t_CIn>
	TCPathOut<t_COut, t_CIn> fg_NormalizePath(t_CIn const &_Path);

	namespace NPrivate
	{
		// A canonical path that still carries a long prefix is normalised: the prefix goes and the rest is made
		// canonical again, as often as prefixes follow each other ("//?/UNC/?/x" gives "//?/x", then "x"). A loop,
		// not a recursion through fg_NormalizePath, so that a text of many prefixes cannot exhaust the stack.
		template <typename t_CStr>
		void fg_StripLongPrefixes(t_CStr &io_Canonical)
		{
			while (fg_StartsWith(io_Canonical, "//?/", false))
			{
				t_CStr Rest = fg_GetPortablePath(io_Canonical);
				if (fg_StartsWith(Rest, "//.", false))
				{
					// A device path stays as it is, without the whitespace at its end.
					io_Canonical = fg_GetPortablePath(Rest);
					return;
				}
				io_Canonical = CFile::fs_GetCanonicalPath(Rest, 0);
			}
		}
	}

	// The Windows form of a framework path, UTF-16 on the heap of the input. _Mode goes to the canonical path;
	// _MaximumLength < 0 gives every path the long form, otherwise a path whose plain form is shorter than
	// min(_MaximumLength, 260) stays plain and a short form is taken only when shorter than _MaximumLength;
	// _bTryShortNames asks the system for short names of long paths when _MaximumLength > 0.
	template <typename t_CIn>
	NPrivate::TCWideOf<t_CIn> fg_GetWindowsApiPath(t_CIn const &_Path, std::int32_t _Mode = 0, mint _MaximumLength = 260, bool _bTryShortNames = true)
	{
		using CWide = NPrivate::TCWideOf<t_CIn>;
		using CChar = typename t_CIn::CChar;
		if (_Path.f_IsEmpty())
			return {};
		if (NPrivate::fg_StartsWith(_Path, "//.", false))
			return NSys::fg_ConvertStr<CWide>(NPrivate::fg_ReplaceUnit(_Path, CChar('/'), CChar('\\')));

		t_CIn Canonical = CFile::fs_GetCanonicalPath(_Path, _Mode);
		NPrivate::fg_StripLongPrefixes(Canonical);
		CWide Windows = NPrivate::fg_ReplaceUnit(NSys::fg_ConvertStr<CWide>(Canonical), L'/', L'\\');
		if (Windows.f_IsEmpty())
			return Windows;
		mint Limit = _MaximumLength < 260 ? _MaximumLength : 260;
		if (_MaximumLength >= 0 && Windows.f_GetLen() < Limit)
			return Windows;

		bool bShortNames = _MaximumLength > 0 && _bTryShortNames;
		if (bShortNames)
		{
			// The directory's short name with the long file name: works for a file not yet created.
			CWide Directory = NPrivate::fg_ReplaceUnit(NSys::fg_ConvertStr<CWide>(CFile::fs_GetPath(Canonical)), L'/', L'\\');
			CWide File = NSys::fg_ConvertStr<CWide>(CFile::fs_GetFile(Canonical));
			NStr::CWStrNonTracked Short;
			if (!Directory.f_IsEmpty() && NPrivate::fg_GetShortPathName(NPrivate::fg_AddLongPrefix(Directory).f_GetStr(), Short))
			{
				Short.f_AddStr(L"\\");
				Short.f_AddStr(File.f_GetStr());
				CWide Result = NPrivate::fg_RemoveLongPrefix<CWide>(Short);
				if (Result.f_GetLen() < _MaximumLength)
					return Result;
			}
		}
		Windows = NPrivate::fg_AddLongPrefix(Windows);
		if (bShortNames)
		{
			NStr::CWStrNonTracked Short;
			if (NPrivate::fg_GetShortPathName(Windows.f_GetStr(), Short))
			{
				CWide Result = NPrivate::fg_RemoveLongPrefix<CWide>(Short);
				if (Result.f_GetLen() < _MaximumLength)
					return Result;
			}
		}
		return Windows;
	}

	// The UTF-8 instance (mode 0, no limit) for normalising non-tracked paths.
	inline NStr::CStrNonTracked fg_GetWindowsApiPathUTF8(NStr::CStrNonTracked const &_Path)
	{
		return NSys::fg_ConvertStr<NStr::CStrNonTracked>(fg_GetWindowsApiPath(_Path, 0, -1, true));
	}

	// Framework form, then the Windows form with mode 0 and no limit, then the framework form again: "." and ".."
	// resolved, long prefixes stripped, rooted paths taken to the current directory's root.
	template <typename t_COut, typename t_CIn>
	TCPathOut<t_COut, t_CIn> fg_NormalizePath(t_CIn const &_Path)
	{
		t_CIn Portable = fg_GetPortablePath(_Path);
		return fg_GetPortablePath<TCPathOut<t_COut, t_CIn>>(fg_GetWindowsApiPath(Portable, 0, -1, true));
	}

	// The normalised path as tracked UTF-16, from UTF-8 or UTF-16: fg_NormalizePath under the path layer's name.
	inline NStr::CWStr fg_GetNormalisedPath(NStr::CStr const &_Path)
	{
		return fg_NormalizePath<NStr::CWStr>(_Path);
	}
	inline NStr::CWStr fg_GetNormalisedPath(NStr::CWStr const &_Path)
	{
		return fg_NormalizePath<NStr::CWStr>(_Path);
	}
}

namespace NDvk::NSys::NFile
{
	// The form every file primitive takes: relative paths resolved against the current directory, the long
	// prefix always present.
	template <typename t_CIn>
	auto fg_ConvertToWindowsPath(t_CIn const &_Path)
	{
		return ::NDvk::NFile::fg_GetWindowsApiPath(_Path, 1, -1, true);
	}

	// A copy of a UTF-16 path with every "/" turned into a backslash.
	template <typename t_CWide>
	t_CWide fg_ToBackslashPath(t_CWide const &_Path)
	{
		return ::NDvk::NFile::NPrivate::fg_ReplaceUnit(_Path, L'/', L'\\');
	}

	// "\\?\GLOBALROOT" followed by an NT device path, for links to shadow-copy devices.
	inline NStr::CStr fg_GetGlobalRootPath(NStr::CStr const &_DevicePath)
	{
		NStr::CStr Result("\\\\?\\GLOBALROOT");
		Result.f_AddStr(_DevicePath.f_GetStr());
		return Result;
	}
}
