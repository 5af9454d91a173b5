#pragma once
// Directory enumeration: a search for a framework path pattern that yields one entry at a time as a full framework
// path with its EFileAttrib bits ("." and ".." skipped).
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <windows.h>

#include <cstdint>

namespace NDvk::NSys::NFile
{
	class CFindHandle
	{
	public:
		CFindHandle() = default;
		CFindHandle(CFindHandle const &) = delete;
		CFindHandle &operator=(CFindHandle const &) = delete;
		// Ends the search.
		~CFindHandle();

		// The directory part of the pattern in the framework form, ending in "/".
		NStr::CWStr m_Prefix;
		// The full framework path of the entry returned last.
		NStr::CStr m_CurrentPath;
		WIN32_FIND_DATAW m_FindData = {};
		// INVALID_HANDLE_VALUE when the pattern matched nothing or names a missing directory; enumerate only while
		// it is valid.
		HANDLE m_hSearch = INVALID_HANDLE_VALUE;
		// 0 before the first entry, 1 while entries follow, 2 at the end.
		std::uint32_t m_State = 0;
		// A failing next entry throws instead of ending the search.
		bool m_bStrict = false;
	};

	// Starts a search for _Pattern (a directory, "/", and a wildcard name). Throws CExceptionFile "Could not find the
	// end of the path" when the pattern has no directory part; a pattern that matches nothing is no error. A strict
	// search also throws when the directory cannot be listed (missing, unreadable) and when the listing breaks off, so
	// that its end means the whole directory was seen.
	CFindHandle *fg_FindOpen(NStr::CStr const &_Pattern, bool _bStrict = false);
	// The next entry's path (valid until the next call) and its attributes: exactly one of EFileAttrib_Directory and
	// EFileAttrib_File, the link, hidden, read-only and system bits, and the extra bits of its attribute stream. Null
	// at the end. A damaged attribute stream throws.
	NStr::CStr const *fg_FindNext(std::uint32_t &o_Attributes, CFindHandle *_pFind);
	// Ends the search and frees the object; null is accepted.
	void fg_FindClose(CFindHandle *_pFind) noexcept;
}
