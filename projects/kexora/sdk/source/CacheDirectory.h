#pragma once
// Where a session keeps its version cache: the SDK directory when a file can be written in it, else the fallback
// (the user's local application-data folder for the program) when that accepts files. Neither: no cache, and the
// open fails (the host process goes on).
#include "dravinkel/string/source/Str.h"

bool fg_ChooseCacheDirectory(NDvk::NStr::CStr const &_SdkDirectory, NDvk::NStr::CStr const &_Fallback,
	NDvk::NStr::CStr &o_CacheDirectory);
// The fallback of fg_ChooseCacheDirectory: the user's local application-data folder for the program, unless
// fg_SetCacheFallbackDirectory named another.
NDvk::NStr::CStr fg_GetCacheFallbackDirectory();
// Names another fallback (tests); the empty text puts the user's folder back.
void fg_SetCacheFallbackDirectory(NDvk::NStr::CStr const &_Directory);
