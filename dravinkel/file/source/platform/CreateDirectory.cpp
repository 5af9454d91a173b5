/*
 * Creates a directory and every missing directory above it on Windows. The framework path becomes
 * its long-prefixed Windows form, with relative paths resolved against the current directory and
 * no short names. The path is then walked one backslash-separated component at a time, and each
 * growing prefix that is not already a directory is created with CreateDirectoryW. Tracked and
 * non-tracked strings share one template.
 */
#include "dravinkel/file/source/platform/CreateDirectory.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NDvk::NSys::NFile
{
	namespace
	{
		template <typename t_CStr>
		void fg_CreateDirectories(t_CStr const &_Path)
		{
			// Mode 1 with limit -1 always gives the "\\?\" or "\\?\UNC\" form. The prefix is
			// skipped below so that its own backslashes are not taken as separators.
			auto Windows = ::NDvk::NFile::fg_GetWindowsApiPath(_Path, 1, -1, false);
			wchar_t const *pText = Windows.f_GetStr();
			mint Length = Windows.f_GetLen();
			mint Start = 0;
			if (::NDvk::NFile::NPrivate::fg_StartsWith(Windows, "\\\\?\\UNC\\", true))
				Start = 8;
			else if (::NDvk::NFile::NPrivate::fg_StartsWith(Windows, "\\\\?\\", false))
				Start = 4;
			auto fNextSeparator = [&](mint _From) {
				while (_From < Length && pText[_From] != L'\\')
					++_From;
				return _From;
			};
			mint First = fNextSeparator(Start);
			if (First >= Length)
				return; // a bare drive or server: nothing to create
			// The drive or the server is never ensured on its own; the first prefix ends after the next component.
			mint End = fNextSeparator(First + 1);
			decltype(Windows) Prefix;
			for (;;)
			{
				Prefix.f_SetStr(pText, End);
				DWORD Attributes = GetFileAttributesW(Prefix.f_GetStr());
				if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_DIRECTORY))
				{
					if (!CreateDirectoryW(Prefix.f_GetStr(), nullptr))
					{
						DWORD Error = GetLastError();
						// ERROR_ALREADY_EXISTS is tolerated, so a directory that appears between
						// the attribute check and the create is not an error. Any other error
						// throws, and the directories made earlier stay in place.
						if (Error != ERROR_ALREADY_EXISTS)
						{
							DvkThrowFunction(::NDvk::NFile::CExceptionFile, "fg_CreateDirectoryHelper",
								NStr::fg_Format("Windows returned an error from CreateDirectory({}, {}): {}", Prefix.f_GetStr(), _Path,
									fg_GetWindowsErrorText(Error)));
						}
					}
				}
				if (End >= Length)
					return;
				End = fNextSeparator(End + 1);
			}
		}
	}

	void fg_CreateDirectoryHelper(NStr::CStr const &_Path)
	{
		fg_CreateDirectories(_Path);
	}

	void fg_CreateDirectoryHelper(NStr::CStrNonTracked const &_Path)
	{
		fg_CreateDirectories(_Path);
	}
}
