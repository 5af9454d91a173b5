/*
 * Lists a directory through FindFirstFileExW and FindNextFileW and hands out each entry as a
 * framework path with its attribute bits. fg_FindOpen turns the pattern into its Windows form,
 * keeps its directory part with "/" separators as m_Prefix and starts the search, which already
 * stores the first entry in m_FindData. fg_FindNext moves m_State from 0 through 1 to 2, fetching
 * a new entry only after the first. It skips ".", ".." and names with a colon, and joins m_Prefix
 * with the name. fg_FindClose frees the handle, whose destructor ends the search.
 */
#include "dravinkel/file/source/platform/FindFile.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/FileAttributes.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/function/source/Pointer.h"

namespace NDvk::NSys::NFile
{
	namespace
	{
		bool fg_StartsWith(wchar_t const *_pText, wchar_t const *_pPrefix)
		{
			// The loop stops at the prefix's terminator; a shorter text fails at its own
			// terminator, which differs from any prefix unit, so it is never read past.
			for (; *_pPrefix; ++_pText, ++_pPrefix)
			{
				if (*_pText != *_pPrefix)
					return false;
			}
			return true;
		}

		bool fg_IsDotEntry(wchar_t const *_pName)
		{
			return _pName[0] == L'.' && (_pName[1] == 0 || (_pName[1] == L'.' && _pName[2] == 0));
		}

		// A name with a colon cannot exist on Windows: it is how Wine shows a file's alternate data stream (as a
		// sibling file). Skipping it keeps listings the same on both.
		bool fg_IsStreamName(wchar_t const *_pName)
		{
			for (; *_pName; ++_pName)
			{
				if (*_pName == L':')
					return true;
			}
			return false;
		}
	}

	CFindHandle::~CFindHandle()
	{
		if (m_hSearch != INVALID_HANDLE_VALUE)
			FindClose(m_hSearch);
	}

	CFindHandle *fg_FindOpen(NStr::CStr const &_Pattern, bool _bStrict)
	{
		NStr::CWStr Windows = fg_ConvertToWindowsPath(_Pattern);
		wchar_t const *pWindows = Windows.f_GetStr();
		NStr::CWStr Portable;
		// The UNC form keeps its backslash at index 7: "\\?\UNC\srv\share" becomes "/" +
		// "\srv\share", which the slash pass below turns into "//srv/share".
		if (fg_StartsWith(pWindows, L"\\\\?\\UNC\\"))
		{
			Portable = L"/";
			Portable.f_AddStr(pWindows + 7);
		}
		else if (fg_StartsWith(pWindows, L"\\\\?\\"))
			Portable = pWindows + 4;
		else
			Portable = pWindows;
		// Index of the last separator in Portable; it stays -1 when there is none, and then no
		// prefix can be cut.
		mint LastSlash = -1;
		{
			wchar_t *pChars = Portable.f_IsEmpty() ? nullptr : Portable.fp_GetMutableChars();
			for (mint i = 0, Length = Portable.f_GetLen(); i < Length; ++i)
			{
				if (pChars[i] == L'\\')
				{
					pChars[i] = L'/';
					LastSlash = i;
				}
			}
		}
		if (LastSlash < 0)
			DvkThrowFilePlatform("NDvk::NSys::NFile::fg_FindOpen", "Could not find the end of the path");

		NPtr::TCUniquePointer<CFindHandle> pFind = NPtr::fg_MakeUnique<CFindHandle>();
		pFind->m_Prefix = Portable.f_Left(LastSlash + 1);
		// A start that fails without throwing leaves INVALID_HANDLE_VALUE, which fg_FindNext
		// answers with null at once.
		pFind->m_hSearch = FindFirstFileExW(pWindows, FindExInfoBasic, &pFind->m_FindData, FindExSearchNameMatch, nullptr, 0);
		pFind->m_bStrict = _bStrict;
		if (_bStrict && pFind->m_hSearch == INVALID_HANDLE_VALUE)
		{
			// Nothing matching in a directory that exists is the only failure that lists everything.
			DWORD Error = GetLastError();
			if (Error != ERROR_FILE_NOT_FOUND && Error != ERROR_NO_MORE_FILES)
				fg_ThrowWindowsFileError(false, "NDvk::NSys::NFile::fg_FindOpen", "Windows returned an error from FindFirstFile({}): {}", Error, _Pattern);
		}
		return pFind.f_Detach();
	}

	NStr::CStr const *fg_FindNext(std::uint32_t &o_Attributes, CFindHandle *_pFind)
	{
		for (;;)
		{
			if (_pFind->m_State == 2 || _pFind->m_hSearch == INVALID_HANDLE_VALUE)
			{
				_pFind->m_State = 2;
				return nullptr;
			}
			// The first call uses the entry FindFirstFileExW has already stored; only later calls
			// ask for the next one.
			if (_pFind->m_State == 0)
				_pFind->m_State = 1;
			else if (!FindNextFileW(_pFind->m_hSearch, &_pFind->m_FindData))
			{
				DWORD Error = GetLastError();
				// The search is marked ended before any throw, so a later call answers null.
				_pFind->m_State = 2;
				if (_pFind->m_bStrict && Error != ERROR_NO_MORE_FILES)
				{
					fg_ThrowWindowsFileError(false, "NDvk::NSys::NFile::fg_FindNext", "Windows returned an error from FindNextFile({}): {}", Error,
						_pFind->m_Prefix);
				}
				return nullptr;
			}
			wchar_t const *pName = _pFind->m_FindData.cFileName;
			if (fg_IsDotEntry(pName) || fg_IsStreamName(pName))
				continue;

			NStr::CWStr Path = _pFind->m_Prefix;
			Path.f_AddStr(pName);
			_pFind->m_CurrentPath = fg_ConvertStr<NStr::CStr>(Path);
			// A name may hold a backslash only on systems that allow it; the framework form has none.
			if (!_pFind->m_CurrentPath.f_IsEmpty())
			{
				char *pChars = _pFind->m_CurrentPath.fp_GetMutableChars();
				for (mint i = 0, Length = _pFind->m_CurrentPath.f_GetLen(); i < Length; ++i)
				{
					if (pChars[i] == '\\')
						pChars[i] = '/';
				}
			}

			DWORD WindowsAttributes = _pFind->m_FindData.dwFileAttributes;
			std::uint32_t Attributes = fg_AttributesFromWindows(WindowsAttributes, false);
			if (!(Attributes & ::NDvk::NFile::EFileAttrib_Directory))
				Attributes |= ::NDvk::NFile::EFileAttrib_File;
			Path.f_AddStr(mc_AttributeStreamSuffix);
			// Paths of 260 units or more get the long Windows form; shorter ones are read as
			// built.
			NStr::CWStr StreamPath = Path.f_GetLen() > 259 ? fg_ConvertToWindowsPath(Path) : Path;
			o_Attributes = Attributes | fg_ReadAttributeStream(StreamPath);
			return &_pFind->m_CurrentPath;
		}
	}

	void fg_FindClose(CFindHandle *_pFind) noexcept
	{
		// Taking ownership lets the unique pointer delete the handle, and with it end the search,
		// when the function returns.
		NPtr::TCUniquePointer<CFindHandle> Owner(_pFind);
	}
}
