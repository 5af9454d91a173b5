#pragma once
// Reading the Windows registry, and naming the virtual machine the program runs in (for the log header).
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <windows.h>

#include <cstdint>

namespace NDvk::NRuntimeMSVC
{
	// What the virtual-machine detection reads: whether a value exists and its text.
	class ICRegistryValueReader
	{
	public:
		virtual bool f_ValueExists(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName) = 0;
		// Throws CException when the value cannot be read as text.
		virtual NStr::CStr f_ReadString(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName) = 0;

	protected:
		~ICRegistryValueReader() = default;
	};

	// A reader on one root key: paths are the base path and a sub-path joined with a backslash. Views 3, 4 and 5
	// open keys in the 64-bit view. An empty value name reads the key's default value.
	class CWin32_Registry final : public ICRegistryValueReader
	{
	public:
		CWin32_Registry(HKEY _hRootKey, std::int32_t _View, NStr::CStr const &_BasePath);

		// The key path of a sub-path.
		NStr::CStr fp_GetKeyPath(NStr::CStr const &_SubPath) const;
		// True when the key opens and the value exists; never throws.
		bool f_ValueExists(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName) override;
		// Reads a text, expandable, multi-text (first string), binary or resource value as text; throws
		// CException "RegOpenKeyExW failed with: ...", "RegQueryValueExW failed with: ...", "Wrong valuetype" or
		// "Unknown valuetype".
		void fp_ReadRegKey(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName, NStr::CStr *o_pText);
		NStr::CStr f_ReadString(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName) override;

	private:
		HKEY mp_hRootKey;
		std::int32_t mp_View;
		NStr::CStr mp_BasePath;
	};
}

namespace NDvk::NSys
{
	struct CVirtualMachineInfo
	{
		std::uint32_t m_bIsVirtualMachine = 0;
		// Constant text, null when no name is known.
		char const *m_pName = nullptr;
	};

	// Detects a virtual machine from the processor's hypervisor bit and the firmware's manufacturer and product
	// names under HKEY_LOCAL_MACHINE "HARDWARE\DESCRIPTION\System\BIOS"; returns is-virtual-machine.
	std::uint32_t fg_GetVirtualMachineName(CVirtualMachineInfo &o_Info);
	// The same over a given reader and hypervisor answer.
	std::uint32_t fg_GetVirtualMachineName(CVirtualMachineInfo &o_Info, NRuntimeMSVC::ICRegistryValueReader &_Reader, bool _bHypervisorPresent);
	// The processor's hypervisor-present bit (CPUID leaf 1, ECX bit 31).
	bool fg_IsHypervisorPresent();
}
