#include "dravinkel/string/source/StrStream.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"

namespace NDvk::NStr::NPrivate
{
	void fg_DecodeAnsiToWide(char const *_pText, mint _Len, CWStr &o_Wide)
	{
		// The platform's conversion reads up to the terminator that every string carries after its bytes.
		NSys::fg_SystemDecodeAnsiStr(_pText, o_Wide);
	}

	void fg_ThrowStreamedStrTooLong(mint _Length, mint _Left)
	{
		DvkThrow(NFile::CExceptionFile, fg_Format("Streamed string of {} bytes exceeds the {} bytes left in the stream", _Length, _Left));
	}

	void fg_ThrowStreamedStrCannotStore(mint _Length)
	{
		DvkThrow(NException::CException, fg_Format("A string of {} bytes is too long for the streamed form", _Length));
	}
}
