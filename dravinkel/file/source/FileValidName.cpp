/*
 * Builds a name from any text in two passes over a copy: forbidden bytes are replaced in place,
 * then the text is rebuilt part by part between dots, each part checked against the device-name
 * table, and the last character guarded.
 */
#include "dravinkel/file/source/FileValidName.h"

#include <cstring>

namespace NDvk::NFile
{
	namespace
	{
		constexpr char const *gc_ReservedNames[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
			"COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

		// Reserved names are ASCII, so a byte comparison with ASCII folding decides for every UTF-8 segment.
		bool fg_IsReserved(char const *_pSegment, mint _Length)
		{
			for (char const *pName : gc_ReservedNames)
			{
				// Lengths must match first, so COM10 or CONSOLE is never taken for COM1 or CON.
				if (mint(std::strlen(pName)) != _Length)
					continue;
				bool bEqual = true;
				for (mint i = 0; i < _Length && bEqual; ++i)
				{
					char Char = _pSegment[i];
					if (Char >= 'a' && Char <= 'z')
						Char = char(Char - 0x20);
					bEqual = Char == pName[i];
				}
				if (bEqual)
					return true;
			}
			return false;
		}
	}

	NStr::CStr fg_MakeValidFileName(NStr::CStr const &_Text)
	{
		mint Length = _Text.f_GetLen();
		if (Length == 0)
			return NStr::CStr();
		NStr::CStr Replaced;
		Replaced.f_SetStr(_Text.f_GetStr(), Length);
		char *pChars = Replaced.fp_GetMutableChars();
		for (mint i = 0; i < Length; ++i)
		{
			unsigned char Char = static_cast<unsigned char>(pChars[i]);
			// The zero test matters: strchr finds the terminator for byte 0, so without it an
			// embedded NUL byte would become an underscore.
			if ((Char >= 1 && Char <= 31) || (Char && std::strchr("<>:\"/\\|*?", Char)))
				pChars[i] = '_';
		}

		NStr::CStr Result;
		mint Start = 0;
		while (Start <= Length)
		{
			mint End = Start;
			while (End < Length && pChars[End] != '.')
				++End;
			if (End > Start)
			{
				Result.f_AddStr(pChars + Start, End - Start);
				if (fg_IsReserved(pChars + Start, End - Start))
					Result.f_AddStr("_");
			}
			if (End >= Length)
				break;
			Result.f_AddStr(".");
			// A final dot ends the loop once written; example: "con." gives "con_." here and
			// "con_._" below.
			if (End == Length - 1)
				break;
			Start = End + 1;
		}
		mint ResultLength = Result.f_GetLen();
		if (ResultLength > 0 && (Result.f_GetStr()[ResultLength - 1] == '.' || Result.f_GetStr()[ResultLength - 1] == ' '))
			Result.f_AddStr("_");
		return Result;
	}
}
