#include "dravinkel/string/source/Str.h"

namespace NDvk::NStr
{
	template <typename t_CTraits>
	void TCStrImp_Dynamic<t_CTraits>::fs_ThrowLengthException()
	{
		// The source location is the string container's own, fixed for every instantiation.
		throw NException::CException("CException", "dravinkel/string/source/dravinkel_string_container_impdynamic", 224,
			fg_GetMemberFunctionName<TCStrImp_Dynamic, "fs_ThrowLengthException">(),
			"String size would exceed maximum size that can be held in a mint", true);
	}

	template class TCStrImp_Dynamic<CStrTraits_CStr::CImpTraits>;
	template class TCStrImp_Dynamic<CStrTraits_CStrNonTracked::CImpTraits>;
	template class TCStrImp_Dynamic<CStrTraits_WStr::CImpTraits>;
	template class TCStrImp_Dynamic<CStrTraits_WStrNonTracked::CImpTraits>;
	template class TCStrImp_Dynamic<CStrTraits_CStr32::CImpTraits>;
	template class TCStrImp_Dynamic<CStrTraits_CStr32NonTracked::CImpTraits>;
}
