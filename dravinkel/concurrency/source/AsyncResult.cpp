/*
 * Builds and throws the framework exception reported when a result is read before anything was
 * delivered.
 */
#include "dravinkel/concurrency/source/AsyncResult.h"

namespace NDvk::NConcurrency::NPrivate
{
	void fg_ThrowNoResult(char const *_pFunction)
	{
		throw NException::CException
			(
				"CException"
				, "dravinkel/concurrency/source/dravinkel_concurrency_asyncresult"
				, 61
				, _pFunction
				, "No result specified"
			)
		;
	}
}
