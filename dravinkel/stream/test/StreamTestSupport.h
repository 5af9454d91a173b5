#pragma once
// Shared by the tests of the streams and of the streams built on them (hashing, base64).
#include "dravinkel/core/source/Exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace NDvk::NStream::NTest
{
	// Runs the operation and expects it to throw t_CException with _pMessage, and with the source-file text
	// _pFile when one is given.
	template <typename t_CException = NException::CException>
	void fg_ExpectThrow(std::function<void()> const &_fOperation, char const *_pMessage, char const *_pFile = nullptr)
	{
		try
		{
			_fOperation();
			ADD_FAILURE() << "no exception, expected \"" << _pMessage << '"';
		}
		catch (t_CException const &_Exception)
		{
			EXPECT_STREQ(_pMessage, _Exception.f_GetErrorStr().f_GetStr());
			if (_pFile)
				EXPECT_STREQ(_pFile, _Exception.f_GetFile());
		}
	}
}
