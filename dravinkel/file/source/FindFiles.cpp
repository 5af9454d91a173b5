// Directory search by pattern and attribute mask: the operating system matches the file names of each level, the
// framework matcher only the directory names of a recursive search.
#include "dravinkel/file/source/File.h"

#include "dravinkel/file/source/platform/FindFile.h"
#include "dravinkel/file/source/platform/SymbolicLink.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/string/source/StrWildcard.h"

namespace NDvk::NFile
{
	namespace
	{
		// The result vector and the filter's settings of one search.
		template <typename t_CResult>
		struct TCSearch
		{
			NContainer::TCVector<t_CResult> m_Results;
			NStr::CStr m_NamePattern;
			std::uint32_t m_Mask;
			bool m_bFollowLinks;
			// Every failure to list a directory whole is thrown instead of ending its level.
			bool m_bStrict = false;

			void f_Add(NStr::CStr const &_Path, std::uint32_t _Attributes)
			{
				if constexpr (std::is_same_v<t_CResult, NStr::CStr>)
					m_Results.f_Insert(_Path);
				else
					m_Results.f_Insert(CFile::CFoundFile{_Path, _Attributes});
			}

			// Offers an entry in phase _bBefore (a directory before the search descends into it); true when the
			// search should descend.
			bool f_Offer(NStr::CStr const &_Path, std::uint32_t _Attributes, bool _bBefore)
			{
				if (!(_Attributes & EFileAttrib_Directory))
				{
					if ((_Attributes & m_Mask) || (m_Mask & EFileAttrib_File))
						f_Add(_Path, _Attributes);
					return false;
				}
				bool bPhase = _bBefore == !(m_Mask & CFile::mc_FindPostOrder);
				if ((_Attributes & m_Mask) && bPhase)
				{
					NStr::CStr Name = CFile::fs_GetFile(_Path);
					if (NStr::fg_StrMatchWildcard(Name.f_GetStr(), m_NamePattern.f_GetStr()) == 2)
						f_Add(_Path, _Attributes);
				}
				return m_bFollowLinks || !(_Attributes & EFileAttrib_Link);
			}

			// Runs _fEntry(path, attributes) for every entry the pattern names; a file failure ends the listing (and is
			// thrown by a strict search).
			template <typename tf_FEntry>
			void f_Enumerate(NStr::CStr const &_Pattern, tf_FEntry &&_fEntry)
			{
				NSys::NFile::CFindHandle *pFind = nullptr;
				try
				{
					pFind = NSys::NFile::fg_FindOpen(_Pattern, m_bStrict);
					std::uint32_t Attributes = 0;
					while (NStr::CStr const *pPath = NSys::NFile::fg_FindNext(Attributes, pFind))
					{
						// The handle's text changes with the next entry: the callee gets its own copy.
						NStr::CStr Path = *pPath;
						_fEntry(Path, Attributes);
					}
				}
				catch (CExceptionFile const &)
				{
					if (m_bStrict)
					{
						NSys::NFile::fg_FindClose(pFind);
						throw;
					}
				}
				NSys::NFile::fg_FindClose(pFind);
			}

			void f_Flat(NStr::CStr const &_Pattern)
			{
				f_Enumerate(_Pattern, [&](NStr::CStr const &_Path, std::uint32_t _Attributes) {
					if (_Attributes & EFileAttrib_Directory)
					{
						f_Offer(_Path, _Attributes, true);
						f_Offer(_Path, _Attributes, false);
					}
					else
						f_Offer(_Path, _Attributes, false);
				});
			}

			// One level: the subdirectories with their subtrees, then the files of the level that match the pattern.
			void f_Level(NStr::CStr const &_Directory)
			{
				f_Enumerate(CFile::fs_AppendPathStr(_Directory, "*"), [&](NStr::CStr const &_Path, std::uint32_t _Attributes) {
					if (!(_Attributes & EFileAttrib_Directory))
						return;
					if (f_Offer(_Path, _Attributes, true))
						f_Level(_Path);
					f_Offer(_Path, _Attributes, false);
				});
				f_Enumerate(CFile::fs_AppendPath(_Directory, m_NamePattern), [&](NStr::CStr const &_Path, std::uint32_t _Attributes) {
					if (!(_Attributes & EFileAttrib_Directory))
						f_Offer(_Path, _Attributes, false);
				});
			}

			void f_Run(NStr::CStr const &_Pattern, bool _bRecursive)
			{
				if (!_bRecursive)
					return f_Flat(_Pattern);
				f_Level(CFile::fs_GetPath(_Pattern));
			}
		};

		template <typename t_CResult>
		NContainer::TCVector<t_CResult> fg_Find(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks,
			bool _bStrict = false)
		{
			TCSearch<t_CResult> Search;
			Search.m_NamePattern = CFile::fs_GetFile(_Pattern);
			Search.m_Mask = _Mask;
			Search.m_bFollowLinks = _bFollowLinks;
			Search.m_bStrict = _bStrict;
			Search.f_Run(_Pattern, _bRecursive);
			return static_cast<NContainer::TCVector<t_CResult> &&>(Search.m_Results);
		}
	}

	NContainer::TCVector<NStr::CStr> CFile::fs_FindFiles(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks)
	{
		return fg_Find<NStr::CStr>(_Pattern, _Mask, _bRecursive, _bFollowLinks);
	}

	NContainer::TCVector<CFile::CFoundFile> CFile::fs_FindFilesWithAttributes(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
		bool _bFollowLinks)
	{
		return fg_Find<CFoundFile>(_Pattern, _Mask, _bRecursive, _bFollowLinks);
	}

	NContainer::TCVector<CFile::CFoundFile> CFile::fs_FindFilesWithAttributesStrict(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive,
		bool _bFollowLinks)
	{
		return fg_Find<CFoundFile>(_Pattern, _Mask, _bRecursive, _bFollowLinks, true);
	}

	NContainer::TCVector<NStr::CStr> CFile::fs_FindFilesStrict(NStr::CStr const &_Pattern, std::uint32_t _Mask, bool _bRecursive, bool _bFollowLinks)
	{
		return fg_Find<NStr::CStr>(_Pattern, _Mask, _bRecursive, _bFollowLinks, true);
	}

	NStr::CStr CFile::fs_MakeFindAllPattern(NStr::CStr const &_Path)
	{
		if (_Path.f_IsEmpty())
			return NStr::CStr("*");
		if (_Path.f_GetStr()[_Path.f_GetLen() - 1] == '/')
			return _Path + "*";
		return _Path + "/*";
	}

	NStr::CStr CFile::fs_GetSearchDirectory(NStr::CStr const &_Directory)
	{
		// The conversion the find primitive applies to its pattern; an empty directory is the current one.
		if (_Directory.f_IsEmpty())
			return fs_GetSearchDirectory(NStr::CStr("."));
		return fg_GetPortablePath<NStr::CStr>(NSys::NFile::fg_ConvertToWindowsPath(_Directory));
	}

	NStr::CStr CFile::fs_ResolveSymbolicLink(NStr::CStr const &_Path)
	{
		return NSys::NFile::fg_ResolveSymbolicLink(_Path);
	}
}
