#pragma once
// Throw sites of the file layer: CExceptionFile with the function text the caller names and the source text of the
// layer it belongs to (the cached file object, or the platform file code).
#include "dravinkel/core/source/Exception.h"

#define DvkThrowFile(d_pFunction, d_Message) \
	throw ::NDvk::NFile::CExceptionFile(DvkExceptionTypeName(CExceptionFile), "dravinkel/file/source/dravinkel_file", __LINE__, d_pFunction, d_Message)

#define DvkThrowFilePlatform(d_pFunction, d_Message) \
	throw ::NDvk::NFile::CExceptionFile( \
		DvkExceptionTypeName(CExceptionFile), "dravinkel/core/source/platform/dravinkel_core_platformimp_msvc", __LINE__, d_pFunction, d_Message)
