/*
 * Tests the platform layer's registry helpers: virtual-machine detection, which reads firmware
 * values through a value-reader interface, and the reader class that reads values under a root key
 * and sub path. A fake reader serves firmware values from a map, so the detection table runs the
 * same on any machine. A fixture builds a real key under the current user and removes it again, so
 * the reader's handling of each value type and its error messages are checked against live values.
 */
#include "dravinkel/core/source/platform/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace NDvk;
using namespace NDvk::NSys;
using NDvk::NRuntimeMSVC::CWin32_Registry;

namespace
{
	// Firmware values as a table: a missing entry is a value that does not exist.
	class CFakeFirmware final : public NRuntimeMSVC::ICRegistryValueReader
	{
	public:
		// Detection must only ask for the BIOS description path; any other path fails the test but
		// is still answered from the same map.
		bool f_ValueExists(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName) override
		{
			EXPECT_STREQ("HARDWARE\\DESCRIPTION\\System\\BIOS", _SubPath.f_GetStr());
			// count rather than at, so an absent entry answers false instead of throwing.
			return m_Values.count(_ValueName.f_GetStr()) != 0;
		}
		NStr::CStr f_ReadString(NStr::CStr const &_SubPath, NStr::CStr const &_ValueName) override
		{
			// The count lets a test check that detection stops after the maker matches. at()
			// throws std::out_of_range for an absent name, so reading a value that f_ValueExists
			// denied fails loudly.
			++m_nReads;
			return NStr::CStr(m_Values.at(_ValueName.f_GetStr()).c_str());
		}
		std::map<std::string, std::string> m_Values;
		int m_nReads = 0;
	};

	class CRegistryKey : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// A tree left by an aborted run is removed first, so every test starts from an empty
			// key; the result is ignored because the key is usually absent.
			RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\DvkRegistryTest");
			// Creates the parent and Sub in one call; ASSERT in SetUp keeps the body from running
			// with a null handle.
			ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\DvkRegistryTest\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr));
		}
		void TearDown() override
		{
			RegCloseKey(m_hKey);
			RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\DvkRegistryTest");
		}
		// _Bytes counts bytes, terminators included: L"Hello" is 6 wide characters, so 12 bytes.
		void fp_Set(wchar_t const *_pName, DWORD _Type, void const *_pData, DWORD _Bytes)
		{
			ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(m_hKey, _pName, 0, _Type, static_cast<BYTE const *>(_pData), _Bytes));
		}
		HKEY m_hKey = nullptr;
	};
}

// The maker decides before the product ("Microsoft Corporation" with "KVM" gives VirtualPC). The
// product alone can match when the maker is absent. Matching is case-sensitive ("vmware" is no
// match). A hypervisor with unknown firmware still counts as a VM, named "unknown".
TEST(VirtualMachineName, FirmwareTable)
{
	struct CCase
	{
		char const *m_pManufacturer; // null: value absent
		char const *m_pProduct;
		bool m_bHypervisor;
		// Compared both with the return value and with Info.m_bIsVirtualMachine, which must agree.
		std::uint32_t m_bExpectedVM;
		char const *m_pExpectedName;
	};
	CCase const Cases[] = {
		{"innotek GmbH", "VirtualBox", false, 1, "VirtualBox"},
		{"VMware, Inc.", nullptr, false, 1, "VMware"},
		{"Parallels Software International Inc.", nullptr, false, 1, "Parallels"},
		{"Microsoft Corporation", "KVM", false, 1, "VirtualPC"},
		{"QEMU", "KVM", false, 1, "kvm"},
		{"QEMU", "Bochs", false, 1, "kvm"},
		{nullptr, "VMware Virtual Platform", false, 1, "VMware"},
		{"Dell Inc.", "OptiPlex", true, 1, "unknown"},
		{"Dell Inc.", "OptiPlex", false, 0, nullptr},
		{nullptr, nullptr, false, 0, nullptr},
		{"vmware", "kvm", false, 0, nullptr},
	};
	for (auto const &Case : Cases)
	{
		CFakeFirmware Firmware;
		if (Case.m_pManufacturer)
			Firmware.m_Values["SystemManufacturer"] = Case.m_pManufacturer;
		if (Case.m_pProduct)
			Firmware.m_Values["SystemProductName"] = Case.m_pProduct;
		CVirtualMachineInfo Info;
		EXPECT_EQ(Case.m_bExpectedVM, fg_GetVirtualMachineName(Info, Firmware, Case.m_bHypervisor)) << Case.m_pManufacturer;
		EXPECT_EQ(Case.m_bExpectedVM, Info.m_bIsVirtualMachine);
		if (Case.m_pExpectedName)
			EXPECT_STREQ(Case.m_pExpectedName, Info.m_pName);
		else
			EXPECT_EQ(nullptr, Info.m_pName);
	}
	// A maker that matches does not read the product name.
	CFakeFirmware Firmware;
	Firmware.m_Values["SystemManufacturer"] = "Microsoft Corporation";
	Firmware.m_Values["SystemProductName"] = "KVM";
	CVirtualMachineInfo Info;
	fg_GetVirtualMachineName(Info, Firmware, false);
	// Only the maker is read; f_ValueExists calls are not counted.
	EXPECT_EQ(1, Firmware.m_nReads);
}

TEST(VirtualMachineName, SystemDetectionAnswers)
{
	CVirtualMachineInfo Info;
	// Real detection depends on the machine, so only the consistency of the flag, the name and the
	// hypervisor check is tested.
	std::uint32_t bVM = fg_GetVirtualMachineName(Info);
	EXPECT_EQ(bVM, Info.m_bIsVirtualMachine);
	EXPECT_EQ(bVM != 0, Info.m_pName != nullptr);
	if (fg_IsHypervisorPresent())
		EXPECT_EQ(1u, bVM);
}

TEST_F(CRegistryKey, ValuesReadAsText)
{
	fp_Set(L"Text", REG_SZ, L"Hello", 12);
	// 28 bytes are 14 wide characters: "first", a zero, "second", a zero and the literal's own
	// terminator, which ends the list.
	fp_Set(L"Multi", REG_MULTI_SZ, L"first\0second\0", 28);
	// 6 bytes hold "abc" with no terminator; the read must still stop at three characters.
	fp_Set(L"Unterminated", REG_SZ, L"abc", 6);
	// Read as UTF-16, these 8 bytes are 'A', 'B', a zero and 'C', so the text ends before 'C'.
	fp_Set(L"Binary", REG_BINARY, "A\0B\0\0\0C\0", 8);
	DWORD Number = 5;
	fp_Set(L"Number", REG_DWORD, &Number, 4);
	unsigned long long Wide = 5;
	fp_Set(L"Wide", REG_QWORD, &Wide, 8);
	// A null name sets the key's default value, which is read back with an empty name; 16 bytes
	// are "Default" and its terminator.
	fp_Set(nullptr, REG_SZ, L"Default", 16);

	CWin32_Registry Registry(HKEY_CURRENT_USER, 0, NStr::CStr("Software\\DvkRegistryTest"));
	// The root path and the sub path are joined with a backslash. An empty sub path gives the root
	// alone, and an empty root gives the sub path alone.
	EXPECT_STREQ("Software\\DvkRegistryTest\\Sub", Registry.fp_GetKeyPath(NStr::CStr("Sub")).f_GetStr());
	EXPECT_STREQ("Software\\DvkRegistryTest", Registry.fp_GetKeyPath(NStr::CStr()).f_GetStr());
	EXPECT_STREQ("Sub", CWin32_Registry(HKEY_CURRENT_USER, 0, NStr::CStr()).fp_GetKeyPath(NStr::CStr("Sub")).f_GetStr());

	NStr::CStr const Sub("Sub");
	EXPECT_TRUE(Registry.f_ValueExists(Sub, NStr::CStr("Text")));
	EXPECT_FALSE(Registry.f_ValueExists(Sub, NStr::CStr("Missing")));
	// A missing key answers false rather than throwing.
	EXPECT_FALSE(Registry.f_ValueExists(NStr::CStr("NoKey"), NStr::CStr("Text")));
	EXPECT_STREQ("Hello", Registry.f_ReadString(Sub, NStr::CStr("Text")).f_GetStr());
	EXPECT_STREQ("first", Registry.f_ReadString(Sub, NStr::CStr("Multi")).f_GetStr());
	EXPECT_STREQ("abc", Registry.f_ReadString(Sub, NStr::CStr("Unterminated")).f_GetStr());
	EXPECT_STREQ("AB", Registry.f_ReadString(Sub, NStr::CStr("Binary")).f_GetStr());
	EXPECT_STREQ("Default", Registry.f_ReadString(Sub, NStr::CStr()).f_GetStr());
	CWin32_Registry View64(HKEY_CURRENT_USER, 4, NStr::CStr("Software\\DvkRegistryTest"));
	EXPECT_STREQ("Hello", View64.f_ReadString(Sub, NStr::CStr("Text")).f_GetStr());

	// Returns the text of the thrown exception, or "no exception". It also checks that every read
	// failure comes from fp_ReadRegKey.
	auto fMessage = [&](NStr::CStr const &_SubPath, char const *_pValue) -> std::string {
		try
		{
			Registry.f_ReadString(_SubPath, NStr::CStr(_pValue));
		}
		catch (NException::CException const &Exception)
		{
			EXPECT_STREQ("NDvk::NRuntimeMSVC::CWin32_Registry::fp_ReadRegKey", Exception.f_GetFunction());
			return Exception.f_GetErrorStr().f_GetStr();
		}
		return "no exception";
	};
	EXPECT_EQ("Wrong valuetype", fMessage(Sub, "Number"));
	EXPECT_EQ("Unknown valuetype", fMessage(Sub, "Wide"));
	// rfind with position 0 is a prefix test; the system's error text follows the prefix.
	EXPECT_EQ(0u, fMessage(Sub, "Missing").rfind("RegQueryValueExW failed with: ", 0));
	EXPECT_EQ(0u, fMessage(NStr::CStr("NoKey"), "Text").rfind("RegOpenKeyExW failed with: ", 0));
	// The message must carry text after the prefix, not the prefix alone.
	EXPECT_GT(fMessage(NStr::CStr("NoKey"), "Text").size(), strlen("RegOpenKeyExW failed with: "));
}
