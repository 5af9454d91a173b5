#include "dravinkel/core/source/platform/WindowsError.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NDvk::NSys
{
	namespace
	{
		template <typename t_CStr>
		t_CStr fg_ErrorText(std::uint32_t _ErrorCode)
		{
			// The last error must be read before anything here can change it.
			DWORD Code = _ErrorCode ? DWORD(_ErrorCode) : GetLastError();
			wchar_t *pBuffer = nullptr;
			DWORD Length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
				nullptr, Code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t *>(&pBuffer), 0, nullptr);
			// The system ends its texts with a line break; quoted inside a message or a log line it would leave a
			// blank line behind.
			while (Length && pBuffer && (pBuffer[Length - 1] == L'\n' || pBuffer[Length - 1] == L'\r'))
				--Length;
			if (Length && pBuffer)
			{
				t_CStr Text;
				try
				{
					Text = fg_ConvertStr<t_CStr>(pBuffer, mint(Length));
				}
				catch (...)
				{
					LocalFree(pBuffer);
					throw;
				}
				LocalFree(pBuffer);
				if (!Text.f_IsEmpty())
					return Text;
			}
			else if (pBuffer)
				LocalFree(pBuffer);
			std::int64_t Value = Code;
			return NStr::fg_Format<typename t_CStr::CTraits>("0x{nfh,sj8,sf0}", Value);
		}
	}

	NStr::CStr fg_GetWindowsErrorText(std::uint32_t _ErrorCode)
	{
		return fg_ErrorText<NStr::CStr>(_ErrorCode);
	}

	NStr::CStrNonTracked fg_GetWindowsErrorTextNonTracked(std::uint32_t _ErrorCode)
	{
		return fg_ErrorText<NStr::CStrNonTracked>(_ErrorCode);
	}
}
