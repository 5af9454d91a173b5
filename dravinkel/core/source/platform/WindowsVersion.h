#pragma once
// The operating system's version, read once (GetVersionExW) on first use.
#include "dravinkel/core/source/Config.h"

namespace NDvk::NSys
{
	struct CWindowsVersion
	{
		std::uint32_t m_Major = 0;
		std::uint32_t m_Minor = 0;
		std::uint32_t m_Build = 0;
	};

	// The version as the system reports it, or as set by fg_SetWindowsVersionOverride.
	CWindowsVersion fg_GetWindowsVersion();
	// The major version number (5 for XP and Server 2003, 6 for Vista to 8.1, 10 for later).
	std::uint32_t fg_GetWindowsMajorVersion();

	// Makes fg_GetWindowsVersion report _Version instead of the system's (null restores the system's). For tests of
	// behaviour that depends on the version.
	void fg_SetWindowsVersionOverride(CWindowsVersion const *_pVersion);
}
