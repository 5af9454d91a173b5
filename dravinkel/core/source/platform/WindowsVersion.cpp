/*
 * Reports the system's version, read once through GetVersionExW and kept in a function-local
 * static, unless a test has set an override. The override lives in one atomic word packed as major
 * in the top 16 bits, minor in the next 16 and build in the low 32.
 */
#include "dravinkel/core/source/platform/WindowsVersion.h"

#include <windows.h>

#include <atomic>

namespace NDvk::NSys
{
	namespace
	{
		CWindowsVersion fg_ReadWindowsVersion()
		{
			OSVERSIONINFOW Info = {};
			Info.dwOSVersionInfoSize = sizeof(Info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
			if (!GetVersionExW(&Info))
				return CWindowsVersion{6, 1, 0}; // the oldest system the framework runs on
#pragma GCC diagnostic pop
			return CWindowsVersion{Info.dwMajorVersion, Info.dwMinorVersion, Info.dwBuildNumber};
		}

		// Packed major/minor/build of an override; 0 = none. One word, so readers need no lock.
		std::atomic<umint> g_Override{0};
	}

	CWindowsVersion fg_GetWindowsVersion()
	{
		umint Override = g_Override.load(std::memory_order_relaxed);
		if (Override)
			return CWindowsVersion{std::uint32_t(Override >> 48), std::uint32_t((Override >> 32) & 0xFFFF), std::uint32_t(Override & 0xFFFFFFFF)};
		// Read only on the first call made while no override is set.
		static const CWindowsVersion s_Version = fg_ReadWindowsVersion();
		return s_Version;
	}

	std::uint32_t fg_GetWindowsMajorVersion()
	{
		return fg_GetWindowsVersion().m_Major;
	}

	void fg_SetWindowsVersionOverride(CWindowsVersion const *_pVersion)
	{
		if (!_pVersion)
		{
			g_Override.store(0, std::memory_order_relaxed);
			return;
		}
		// For example, 10.0.19045 packs to (10 << 48) | 19045.
		umint Packed = (umint(_pVersion->m_Major & 0xFFFF) << 48) | (umint(_pVersion->m_Minor & 0xFFFF) << 32) | _pVersion->m_Build;
		// 0.0.0 would pack to 0, which means no override; 1 keeps it an override, reported as
		// build 1.
		g_Override.store(Packed ? Packed : 1, std::memory_order_relaxed);
	}
}
