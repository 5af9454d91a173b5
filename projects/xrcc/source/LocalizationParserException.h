#pragma once
// Errors of localization sources that are collected and reported together: each error keeps its message and where
// it was found; the exception carries the whole list.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NTranslate
{
	struct CLocalizationParseError
	{
		NDvk::NStr::CStr m_Message;
		NDvk::NStr::CStr m_Key;  // full key of the string concerned, empty when none
		NDvk::NStr::CStr m_File; // source file
		std::uint32_t m_Line = 0;
	};

	class CParserException : public NDvk::NException::CException
	{
	public:
		using NDvk::NException::CException::CException;

		NDvk::NContainer::TCVector<CLocalizationParseError> m_Errors;
	};
}

// Throws CParserException with a message and the collected errors.
#define DvkThrowParserException(d_Message, d_Errors) \
	do \
	{ \
		::NTranslate::CParserException Exception_( \
			DvkExceptionTypeName(CParserException), __FILE__, __LINE__, DvkFunctionName, static_cast<char const *>(d_Message)); \
		Exception_.m_Errors = (d_Errors); \
		throw Exception_; \
	} while (false)
