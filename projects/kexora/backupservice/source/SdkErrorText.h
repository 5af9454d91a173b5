#pragma once
// Texts of the SDK's result numbers (NKXSdkResult), and the SDK's exception (a result number with an optional detail
// text).
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include <cstdint>

namespace QVTSdk
{
	// The text of a result number; "Unknown error" for a number the SDK does not define. Static text.
	char const *fg_GetErrorText(std::int32_t _ErrorCode) noexcept;
	// The same text as UTF-16. Static text.
	wchar_t const *fg_GetErrorTextW(std::int32_t _ErrorCode) noexcept;

	class QVTSdkException
	{
	public:
		QVTSdkException(std::int32_t _ErrorCode, NDvk::NStr::CWStr const &_Detail = NDvk::NStr::CWStr())
			: m_ErrorCode(_ErrorCode), m_Detail(_Detail)
		{
		}
		// The number's text, followed by " (<detail>)" when there is a detail text.
		NDvk::NStr::CWStr f_GetErrorText() const;

		std::int32_t m_ErrorCode;
		NDvk::NStr::CWStr m_Detail;
	};
}
