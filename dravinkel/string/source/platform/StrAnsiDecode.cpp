// The one place where streamed strings reach the operating system: text in the ANSI code page.
#include "dravinkel/string/source/StrStream.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NDvk::NStr::NPrivate
{
	void fg_DecodeAnsiToWide(char const *_pText, mint _Len, CWStr &o_Wide)
	{
		o_Wide.f_Clear();
		if (_Len <= 0)
			return;
		// One UTF-16 unit per byte at most; streamed strings stay below 2^30 bytes, so int holds every count.
		o_Wide.f_Reserve(_Len + 1);
		int nWritten = MultiByteToWideChar(CP_ACP, 0, _pText, int(_Len), o_Wide.fp_GetMutableChars(), int(_Len));
		if (nWritten <= 0)
		{
			DWORD Error = GetLastError();
			o_Wide.f_Clear();
			DvkThrow(NException::CExceptionSystemImplementation,
				fg_Format("Windows returned an error from MultiByteToWideChar: {}", mint(Error)));
		}
		o_Wide.fp_GetMutableChars()[nWritten] = 0;
		o_Wide.fp_FinishWrite(nWritten);
	}
}
