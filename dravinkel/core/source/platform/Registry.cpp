/*
 * Reads registry values as text through a key handle that closes itself, and uses that reader,
 * together with the processor's hypervisor bit, to name a virtual machine. fp_ReadRegKey queries a
 * value three times: for its type, its size and its data. Each failure becomes a CException
 * carrying the failed call and the system's error text. The detection checks the firmware's
 * manufacturer first and looks at the product name only when no manufacturer matched.
 */
#include "dravinkel/core/source/platform/Registry.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Format.h"

#include <cpuid.h>

#include <cstring>

namespace NDvk::NRuntimeMSVC
{
	namespace
	{
		constexpr char const *mc_pReadFunction = "NDvk::NRuntimeMSVC::CWin32_Registry::fp_ReadRegKey";

		[[noreturn]] void fg_ThrowRead(char const *_pFormat, LONG _Error)
		{
			DvkThrowFunction(NException::CException, mc_pReadFunction, NStr::fg_Format(_pFormat, NSys::fg_GetWindowsErrorText(DWORD(_Error))));
		}

		// An open key, closed when the reader returns or throws.
		class CKey
		{
		public:
			LONG f_Open(HKEY _hRoot, NStr::CStr const &_Path, std::int32_t _View)
			{
				REGSAM Access = KEY_READ;
				// Any other view value opens the key in the process's default view.
				if (_View >= 3 && _View <= 5)
					Access |= KEY_WOW64_64KEY;
				// The wide temporary lives until the call returns, so its pointer stays valid. The
				// destructor closes only a non-null handle.
				return RegOpenKeyExW(_hRoot, NSys::fg_ToWide(_Path).f_GetStr(), 0, Access, &m_hKey);
			}
			~CKey()
			{
				if (m_hKey)
					RegCloseKey(m_hKey);
			}
			HKEY m_hKey = nullptr;
		};

		bool fg_IsTextType(DWORD _Type)
		{
			return _Type == REG_SZ || _Type == REG_EXPAND_SZ || _Type == REG_BINARY || _Type == REG_MULTI_SZ || _Type == REG_RESOURCE_LIST
				|| _Type == REG_RESOURCE_REQUIREMENTS_LIST;
		}
	}

	CWin32_Registry::CWin32_Registry(HKEY _hRootKey, std::int32_t _View, NStr::CStr const &_BasePath)
		: mp_hRootKey(_hRootKey)
		, mp_View(_View)
		, mp_BasePath(_BasePath)
	{
	}

	NStr::CStr CWin32_Registry::fp_GetKeyPath(NStr::CStr const &_SubPath) const
	{
		// Base "A" with sub "B" gives "A\B". An empty side gives the other side alone, and both
		// empty give an empty path, which opens the root key itself.
		if (!mp_BasePath.f_IsEmpty() && !_SubPath.f_IsEmpty())
			return mp_BasePath + "\\" + _SubPath;
		if (!_SubPath.f_IsEmpty())
			return _SubPath;
		return mp_BasePath;
	}

	bool CWin32_Registry::f_ValueExists(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName)
	{
		CKey Key;
		if (Key.f_Open(mp_hRootKey, fp_GetKeyPath(_SubPath), mp_View) != ERROR_SUCCESS)
			return false;
		DWORD Type = 0;
		return RegQueryValueExW(Key.m_hKey, NSys::fg_ToWide(_ValueName).f_GetStr(), nullptr, &Type, nullptr, nullptr) == ERROR_SUCCESS;
	}

	void CWin32_Registry::fp_ReadRegKey(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName, NStr::CStr *o_pText)
	{
		CKey Key;
		LONG Error = Key.f_Open(mp_hRootKey, fp_GetKeyPath(_SubPath), mp_View);
		if (Error != ERROR_SUCCESS)
			fg_ThrowRead("RegOpenKeyExW failed with: {}", Error);
		NStr::CWStr ValueName = NSys::fg_ToWide(_ValueName);
		DWORD Type = 0;
		Error = RegQueryValueExW(Key.m_hKey, ValueName.f_GetStr(), nullptr, &Type, nullptr, nullptr);
		if (Error != ERROR_SUCCESS)
			fg_ThrowRead("RegQueryValueExW failed with: {}", Error);
		// Number values are refused before the list check, so they report "Wrong valuetype". Any
		// other type outside the list, such as a 64-bit number, reports "Unknown valuetype".
		if (Type == REG_DWORD || Type == REG_DWORD_BIG_ENDIAN)
			DvkThrowFunction(NException::CException, mc_pReadFunction, "Wrong valuetype");
		if (!fg_IsTextType(Type))
			DvkThrowFunction(NException::CException, mc_pReadFunction, "Unknown valuetype");
		DWORD Bytes = 0;
		Error = RegQueryValueExW(Key.m_hKey, ValueName.f_GetStr(), nullptr, nullptr, nullptr, &Bytes);
		if (Error != ERROR_SUCCESS)
			fg_ThrowRead("RegQueryValueExW failed with: {}", Error);
		// A null output is reported only after the key and value have been found.
		if (!o_pText)
			DvkThrowFunction(NException::CException, mc_pReadFunction, "Wrong valuetype");
		// Room for whole UTF-16 units and a terminator the value may lack.
		DWORD BufferBytes = (Bytes + 1) / 2 * 2 + 4;
		// For Bytes 7: BufferBytes is 8 + 4 = 12, and AllocSize is (6 + 1) * 2 = 14 bytes, which
		// is 7 units. Read can be at most 12, so index Read / 2 is at most 6 and stays inside the
		// block.
		umint AllocSize = (BufferBytes / 2 + 1) * sizeof(wchar_t);
		auto *pBuffer = static_cast<wchar_t *>(NMem::fg_Alloc(AllocSize));
		// Read goes in as the room available and comes back as the bytes written. A value that
		// grew since the size query no longer fits, and the call then fails and throws.
		DWORD Read = BufferBytes;
		Error = RegQueryValueExW(Key.m_hKey, ValueName.f_GetStr(), nullptr, nullptr, reinterpret_cast<BYTE *>(pBuffer), &Read);
		if (Error != ERROR_SUCCESS)
		{
			NMem::fg_Free(pBuffer);
			fg_ThrowRead("RegQueryValueExW failed with: {}", Error);
		}
		// The text ends at its first zero unit: a multi-text value gives its first string.
		pBuffer[Read / 2] = 0;
		// The conversion may throw, so the buffer is freed on that path too before the exception
		// is passed on.
		try
		{
			*o_pText = NSys::fg_ConvertStr<NStr::CStr>(pBuffer);
		}
		catch (...)
		{
			NMem::fg_Free(pBuffer);
			throw;
		}
		NMem::fg_Free(pBuffer);
	}

	NStr::CStr CWin32_Registry::f_ReadString(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName)
	{
		// Every failure throws, so Text is returned only when it has been filled.
		NStr::CStr Text;
		fp_ReadRegKey(_SubPath, _ValueName, &Text);
		return Text;
	}
}

namespace NDvk::NSys
{
	namespace
	{
		struct CNamePrefix
		{
			char const *m_pPrefix;
			char const *m_pName;
		};

		// Case counts: "vmware" in lower case is no match.
		char const *fg_MatchPrefix(NStr::CStr const &_Value, CNamePrefix const *_pTable, mint _nEntries)
		{
			for (mint i = 0; i < _nEntries; ++i)
			{
				// Only the prefix's length is compared, so "VMware, Inc." matches "VMware".
				if (std::strncmp(_Value.f_GetStr(), _pTable[i].m_pPrefix, std::strlen(_pTable[i].m_pPrefix)) == 0)
					return _pTable[i].m_pName;
			}
			return nullptr;
		}
	}

	bool fg_IsHypervisorPresent()
	{
		unsigned a = 0, b = 0, c = 0, d = 0;
		// A highest basic leaf of 0 means leaf 1, which carries the hypervisor bit, cannot be
		// queried.
		if (!__get_cpuid_max(0, nullptr))
			return false;
		__cpuid(1, a, b, c, d);
		return (c >> 31) & 1;
	}

	std::uint32_t fg_GetVirtualMachineName(CVirtualMachineInfo &o_Info, NRuntimeMSVC::ICRegistryValueReader &_Reader, bool _bHypervisorPresent)
	{
		static constexpr CNamePrefix c_Manufacturers[] = {
			{"VMware", "VMware"}, {"Parallels", "Parallels"}, {"innotek", "VirtualBox"}, {"Microsoft", "VirtualPC"}};
		static constexpr CNamePrefix c_Products[] = {{"VMware", "VMware"}, {"KVM", "kvm"}, {"Bochs", "kvm"}};

		// The hypervisor bit alone marks a virtual machine; without a firmware match its name
		// becomes "unknown".
		o_Info.m_bIsVirtualMachine = _bHypervisorPresent ? 1 : 0;
		o_Info.m_pName = nullptr;
		NStr::CStr const Key("HARDWARE\\DESCRIPTION\\System\\BIOS");
		NStr::CStr const Manufacturer("SystemManufacturer");
		NStr::CStr const Product("SystemProductName");
		if (_Reader.f_ValueExists(Key, Manufacturer))
		{
			// f_ReadString throws for a value that is not text, and the exception passes on to the
			// caller.
			if (char const *pName = fg_MatchPrefix(_Reader.f_ReadString(Key, Manufacturer), c_Manufacturers, 4))
			{
				o_Info.m_pName = pName;
				o_Info.m_bIsVirtualMachine = 1;
			}
		}
		// For example, an unmatched manufacturer "QEMU" with the product "KVM ..." gives the name
		// "kvm".
		if (!o_Info.m_pName && _Reader.f_ValueExists(Key, Product))
		{
			if (char const *pName = fg_MatchPrefix(_Reader.f_ReadString(Key, Product), c_Products, 3))
			{
				o_Info.m_pName = pName;
				o_Info.m_bIsVirtualMachine = 1;
			}
		}
		if (o_Info.m_bIsVirtualMachine && !o_Info.m_pName)
			o_Info.m_pName = "unknown";
		return o_Info.m_bIsVirtualMachine;
	}

	std::uint32_t fg_GetVirtualMachineName(CVirtualMachineInfo &o_Info)
	{
		// View 0 with an empty base path opens the given key path directly, in the default view.
		NRuntimeMSVC::CWin32_Registry Reader(HKEY_LOCAL_MACHINE, 0, NStr::CStr());
		return fg_GetVirtualMachineName(o_Info, Reader, fg_IsHypervisorPresent());
	}
}
