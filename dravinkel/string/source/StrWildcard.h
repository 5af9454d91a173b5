#pragma once
// Name patterns with the wildcards "*" (any run) and "?" (any one character), matched byte by byte and
// case-sensitively. A "*" goes on at the first later occurrence of the literal run that follows it; later occurrences
// are never tried, which is enough for the directory-name patterns of the file search.
#include "dravinkel/core/source/Config.h"

namespace NDvk::NStr
{
	// 2 when the whole text matches the whole pattern, 1 when the text ended while pattern characters other than "*"
	// remain, 0 otherwise.
	inline int fg_StrMatchWildcard(char const *_pText, char const *_pPattern)
	{
		char const *pText = _pText;
		char const *pPattern = _pPattern;
		for (;;)
		{
			if (*pPattern == '*')
			{
				while (*pPattern == '*')
					++pPattern;
				if (!*pText)
					break;
				mint nLiteral = 0;
				while (pPattern[nLiteral] && pPattern[nLiteral] != '*' && pPattern[nLiteral] != '?')
					++nLiteral;
				if (nLiteral == 0)
				{
					// Nothing literal follows: at the pattern's end the star takes the rest of the text.
					if (!*pPattern)
					{
						while (*pText)
							++pText;
					}
					continue;
				}
				char const *pFound = nullptr;
				for (char const *pTry = pText; *pTry; ++pTry)
				{
					mint i = 0;
					while (i < nLiteral && pTry[i] == pPattern[i])
						++i;
					if (i == nLiteral)
					{
						pFound = pTry;
						break;
					}
				}
				if (!pFound)
					break;
				pText = pFound + nLiteral;
				pPattern += nLiteral;
				continue;
			}
			if (!*pText || !*pPattern)
				break;
			if (*pPattern != '?' && *pPattern != *pText)
				break;
			++pText;
			++pPattern;
		}
		while (*pPattern == '*')
			++pPattern;
		if (!*pText)
			return *pPattern ? 1 : 2;
		return 0;
	}
}
