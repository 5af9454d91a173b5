#include "dravinkel/string/source/Str.h"
#include "dravinkel/core/source/Exception.h"

namespace NDvk::NStr::NPrivate
{
	void fg_ThrowLengthException(char const *_pFunction)
	{
		// The source location is the string container's own, the same for every instantiation.
		throw NException::CException("CException", "dravinkel/string/source/dravinkel_string_container_impdynamic", 224, _pFunction,
			"String size would exceed maximum size that can be held in a mint", true);
	}
}
