#include "projects/kexora/sdk/source/ContainedCall.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"

#include <exception>

using namespace NDvk;

NStr::CStr fg_CurrentExceptionText() noexcept
{
	try
	{
		try
		{
			throw;
		}
		catch (NException::CExceptionBase const &_Exception)
		{
			return _Exception.f_GetErrorStr();
		}
		catch (std::exception const &_Exception)
		{
			return _Exception.what();
		}
		catch (...)
		{
			return "unknown exception";
		}
	}
	catch (...)
	{
		// No memory left for the text.
		return NStr::CStr();
	}
}

void fg_LogContainedThrow(char const *_pWhere) noexcept
{
	try
	{
		DvkLog(NLog::ESeverity_Error, "{} failed: {}", _pWhere, fg_CurrentExceptionText());
	}
	catch (...)
	{
		// The log itself failed: the step's failure goes unreported rather than ending the host.
	}
}
