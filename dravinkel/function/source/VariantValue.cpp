/*
 * Defines the three argument-reference variants, each of kind 2 sharing its string's block, and
 * the undefined text.
 */
#include "dravinkel/function/source/VariantValue.h"

namespace NDvk
{
	CVariantValue const mc_VariantFormatArguments[3] =
		{
			CVariantValue(NStr::CStr("{0}"))
			, CVariantValue(NStr::CStr("{1}"))
			, CVariantValue(NStr::CStr("{2}"))
		}
	;
	NStr::CStr const mc_UndefinedStr("### undefined ###");
}
