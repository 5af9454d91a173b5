// The exported interface: the committed table against the counts it must hold, the built library's export and
// import directories, and every forwarder reaching its slot with its arguments' bits unchanged.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/sdk/test/ExportCalls.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
	// The library is loaded once and shared by every test that calls this. It is never freed. If
	// the load fails this returns null, and each test asserts on that.
	HMODULE fs_Library()
	{
		static HMODULE s_hLibrary = LoadLibraryW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str());
		return s_hLibrary;
	}

	// Follows e_lfanew from the DOS header to the NT headers, read as a 64-bit image.
	IMAGE_NT_HEADERS64 const *fs_Headers(HMODULE _hModule)
	{
		auto const *pBase = reinterpret_cast<std::uint8_t const *>(_hModule);
		auto const *pDos = reinterpret_cast<IMAGE_DOS_HEADER const *>(pBase);
		return reinterpret_cast<IMAGE_NT_HEADERS64 const *>(pBase + pDos->e_lfanew);
	}
}

TEST(SdkExportTable, HoldsTheCountsOfTheInterface)
{
	auto const &Table = fg_ExportTable();
	// The whole table, slotless entries and the library's own exports included.
	ASSERT_EQ(593u, Table.size());
	std::set<std::string> Names;
	std::set<int> Slots;
	std::map<size_t, int> ArgumentCounts;
	int nForwarders = 0;
	for (auto const &Entry : Table)
	{
		// rfind with position 0 is a starts-with check.
		EXPECT_EQ(0u, Entry.m_Name.rfind("QVTSdk_", 0)) << Entry.m_Name;
		// The insert's second member is false for a name already seen, so duplicate names fail.
		EXPECT_TRUE(Names.insert(Entry.m_Name).second) << Entry.m_Name;
		if (Entry.m_Slot >= 0)
		{
			EXPECT_TRUE(Slots.insert(Entry.m_Slot).second) << Entry.m_Slot;
			// Slots 370 and 371 are excluded, and so are 0 to 6. The SdkLibrary test below checks
			// that no forwarder calls any of these slots.
			EXPECT_TRUE(Entry.m_Slot >= 7 && Entry.m_Slot <= 597 && Entry.m_Slot != 370 && Entry.m_Slot != 371) << Entry.m_Slot;
		}
		if (!Entry.m_bOwn)
		{
			++nForwarders;
			++ArgumentCounts[Entry.m_Kinds.size()];
		}
	}
	// Every slot from 7 to 597 but the two internal ones belongs to one export.
	EXPECT_EQ(589u, Slots.size());
	// The other 7 of the 593 entries are the library's own exports. With all slots distinct, 589
	// entries carry a slot and 4 carry -1.
	EXPECT_EQ(586, nForwarders);
	// A histogram of argument counts over forwarders only: 4 + 50 + 377 + 102 + 36 + 12 + 5 = 586.
	EXPECT_EQ((std::map<size_t, int>{{0, 4}, {1, 50}, {2, 377}, {3, 102}, {4, 36}, {5, 12}, {6, 5}}), ArgumentCounts);

	std::vector<std::pair<char const *, int>> const Families = {{"QVTSdk_Session", 9}, {"QVTSdk_RegisterChangeCallback", 1},
		{"QVTSdk_UnregisterChangeCallback", 1}, {"QVTSdk_Object", 4}, {"QVTSdk_MemoryFree", 1}, {"QVTSdk_Global", 38},
		{"QVTSdk_Resource", 45}, {"QVTSdk_Project", 99}, {"QVTSdk_Task", 194}, {"QVTSdk_VersionControl", 26},
		{"QVTSdk_DataHistory", 3}, {"QVTSdk_Dashboard", 38}, {"QVTSdk_CommunicationChannel", 4},
		{"QVTSdk_Authentication", 6}, {"QVTSdk_Timesheet", 8}, {"QVTSdk_Localization", 7}, {"QVTSdk_ChatHistory", 1},
		{"QVTSdk_Util", 40}, {"QVTSdk_Variant", 53}, {"QVTSdk_CriteriaData", 14}, {"QVTSdk_DebugCheckHeap", 1}};
	// The family counts sum to 593 (9 + 1 + 1 + 4 + ... + 14 + 1), the same as the number of
	// names.
	int nInFamilies = 0;
	for (auto const &[pPrefix, Count] : Families)
	{
		int nFound = int(std::count_if(Names.begin(), Names.end(), [&](std::string const &_Name) { return _Name.rfind(pPrefix, 0) == 0; }));
		EXPECT_EQ(Count, nFound) << pPrefix;
		nInFamilies += nFound;
	}
	EXPECT_EQ(593, nInFamilies);

	std::map<std::string, std::pair<int, std::string>> FloatingPoint;
	for (auto const &Entry : Table)
	{
		// Any entry with a float or double argument is collected, whether it forwards or not.
		if (Entry.m_Kinds.find_first_of("fd") != std::string::npos)
			FloatingPoint[Entry.m_Name] = {Entry.m_Slot, Entry.m_Kinds};
	}
	// Exactly these five exports take floating-point arguments. The check gives the only cases
	// where the f and d patterns are exercised.
	EXPECT_EQ((std::map<std::string, std::pair<int, std::string>>{{"QVTSdk_TaskSetEstimatedIdealDays", {84, "id"}},
				  {"QVTSdk_TaskSetWorkRemaining", {160, "id"}}, {"QVTSdk_VariantEncode_QVTFP32", {274, "fp"}},
				  {"QVTSdk_VariantEncode_QVTFP64", {275, "dp"}}, {"QVTSdk_SessionSetConnectionLostTimeout", {526, "d"}}}),
		FloatingPoint);

	std::map<std::string, int> NoArguments, SixArguments;
	for (auto const &Entry : Table)
	{
		// The library's own exports are excluded here, so the 4 slotless entries do not count as
		// forwarders with no arguments.
		if (!Entry.m_bOwn && Entry.m_Kinds.empty())
			NoArguments[Entry.m_Name] = Entry.m_Slot;
		if (Entry.m_Kinds.size() == 6)
			SixArguments[Entry.m_Name + " " + Entry.m_Kinds] = Entry.m_Slot;
	}
	EXPECT_EQ((std::map<std::string, int>{{"QVTSdk_SessionProcess", 7}, {"QVTSdk_SessionStop", 242},
				  {"QVTSdk_GlobalWorkflowsRemoveDeleted", 352}, {"QVTSdk_DebugCheckHeap", 445}}),
		NoArguments);
	EXPECT_EQ((std::map<std::string, int>{{"QVTSdk_ProjectResourceGetCustomSettingsValue iiippp", 217},
				  {"QVTSdk_ProjectResourceSetCustomSettingsValue iiippp", 218},
				  {"QVTSdk_AuthenticationClientProtocolEnded pppppi", 248}, {"QVTSdk_ResourceUploadAvatar ipiiip", 498},
				  {"QVTSdk_DashboardChartCreate ippiip", 555}}),
		SixArguments);

	// These spot checks pin single slots, among them the four slots ExportFaultTest's interface
	// table fills and the highest slot, 597.
	EXPECT_EQ(583, fg_FindExport("QVTSdk_VariantDecode_ProjectBugReportResources").m_Slot);
	EXPECT_EQ(428, fg_FindExport("QVTSdk_VariantEncode_EQVTTaskStatus").m_Slot);
	EXPECT_EQ(10, fg_FindExport("QVTSdk_ObjectFree").m_Slot);
	EXPECT_EQ(54, fg_FindExport("QVTSdk_VersionControlInit").m_Slot);
	EXPECT_EQ(455, fg_FindExport("QVTSdk_SessionLock").m_Slot);
	EXPECT_EQ(597, fg_FindExport("QVTSdk_ProjectClone").m_Slot);
}

TEST(SdkLibrary, ExportsExactlyTheTableAndImportsNoCompilerLibrary)
{
	HMODULE hLibrary = fs_Library();
	ASSERT_NE(nullptr, hLibrary);
	auto const *pBase = reinterpret_cast<std::uint8_t const *>(hLibrary);
	auto const *pHeaders = fs_Headers(hLibrary);
	auto const &ExportDir = pHeaders->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
	ASSERT_NE(0u, ExportDir.VirtualAddress);
	auto const *pExports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY const *>(pBase + ExportDir.VirtualAddress);
	// AddressOfNames is an address, relative to the image base, of an array of name addresses,
	// each also relative to the base.
	auto const *pNames = reinterpret_cast<DWORD const *>(pBase + pExports->AddressOfNames);
	std::set<std::string> Exported;
	for (DWORD iName = 0; iName < pExports->NumberOfNames; ++iName)
		Exported.insert(reinterpret_cast<char const *>(pBase + pNames[iName]));
	// The two names the library exports beyond the table.
	std::set<std::string> Expected = {"VrxLoadLibraryExternal", "VrxFreeLibraryExternal"};
	for (auto const &Entry : fg_ExportTable())
		Expected.insert(Entry.m_Name);
	// 595 = 593 table names + the two above. The count catches duplicates, which the set
	// comparison alone would collapse.
	EXPECT_EQ(595u, pExports->NumberOfNames);
	EXPECT_EQ(Expected, Exported);

	auto const &ImportDir = pHeaders->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
	ASSERT_NE(0u, ImportDir.VirtualAddress);
	std::vector<std::string> Imported;
	// The import descriptor array ends at the first entry whose Name is 0.
	for (auto const *pImport = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR const *>(pBase + ImportDir.VirtualAddress);
		 pImport->Name; ++pImport)
	{
		std::string Name = reinterpret_cast<char const *>(pBase + pImport->Name);
		// DLL names are compared in lower case because their case can vary in the directory.
		std::transform(Name.begin(), Name.end(), Name.begin(), [](char _Char) { return char(std::tolower(_Char)); });
		Imported.push_back(Name);
	}
	EXPECT_FALSE(Imported.empty());
	for (auto const &Name : Imported)
	{
		// No imported DLL may start with "lib" or contain "mingw", so the library must not depend
		// on the compiler's runtime DLLs.
		EXPECT_NE(0u, Name.rfind("lib", 0)) << Name; // libstdc++, libgcc_s, libwinpthread
		EXPECT_EQ(std::string::npos, Name.find("mingw")) << Name;
	}
}

namespace
{
	// A handle of the test's own, laid out as every handle is: it hands out the stand-in's interface or none.
	struct CTestHandle
	{
		// The first member, so the handle pointer the exports get can be cast back to the whole
		// CTestHandle in the operations below.
		CKXSDK_SessionHandle m_Handle;
		CKXSdk_Interface *m_pInterface;
		// These count how often the exports take and give back the interface.
		int m_nAcquires;
		int m_nReleases;
	};
	CKXSdk_Interface *fs_TestAcquire(CKXSDK_SessionHandle *_pHandle)
	{
		auto *pHandle = reinterpret_cast<CTestHandle *>(_pHandle);
		++pHandle->m_nAcquires;
		return pHandle->m_pInterface;
	}
	void fs_TestRelease(CKXSDK_SessionHandle *_pHandle)
	{
		++reinterpret_cast<CTestHandle *>(_pHandle)->m_nReleases;
	}
	void fs_TestDestroy(CKXSDK_SessionHandle *)
	{
	}
	// Acquire, release and destroy, in the order whose offsets SdkInterfaceLayout checks.
	constexpr CKXSDK_SessionHandleTable gc_TestTable = {&fs_TestAcquire, &fs_TestRelease, &fs_TestDestroy};

}

TEST(SdkLibrary, EveryForwarderReachesItsSlotWithItsArgumentsUnchanged)
{
	HMODULE hLibrary = fs_Library();
	ASSERT_NE(nullptr, hLibrary);
	CStandInState *pState = fg_StandInState(L"normal");
	ASSERT_NE(nullptr, pState);
	HMODULE hStandIn = GetModuleHandleW(fg_StandInPath(L"normal").c_str());
	auto fCreate = reinterpret_cast<CKXSdk_Interface *(*)(int)>(reinterpret_cast<void *>(GetProcAddress(hStandIn, "StandIn_CreateInterface")));
	CTestHandle Handle{{&gc_TestTable, 1}, fCreate(1), 0, 0};
	std::int64_t RuntimeCallsBefore[10];
	// Counts for slots 0 to 6 go in entries 0 to 6, and counts for slots 370 and 371 in entries 7
	// and 8. These slots belong to no export.
	for (int iSlot = 0; iSlot < 7; ++iSlot)
		RuntimeCallsBefore[iSlot] = pState->m_SlotCalls[iSlot].load();
	RuntimeCallsBefore[7] = pState->m_SlotCalls[370].load();
	RuntimeCallsBefore[8] = pState->m_SlotCalls[371].load();
	int nCalled = fg_CallEveryForwarder(hLibrary, &Handle.m_Handle, *pState);
	// 586 is the number of forwarders in the table. Each call must acquire once and release once.
	EXPECT_EQ(586, nCalled);
	EXPECT_EQ(586, Handle.m_nAcquires);
	EXPECT_EQ(586, Handle.m_nReleases);
	for (int iSlot = 0; iSlot < 7; ++iSlot)
		EXPECT_EQ(RuntimeCallsBefore[iSlot], pState->m_SlotCalls[iSlot].load()) << iSlot;
	EXPECT_EQ(RuntimeCallsBefore[7], pState->m_SlotCalls[370].load());
	EXPECT_EQ(RuntimeCallsBefore[8], pState->m_SlotCalls[371].load());

	// Without an interface: 38, the release still runs, no slot is called.
	Handle.m_pInterface = nullptr;
	// The total over every slot, so any slot call at all made without an interface would show.
	std::int64_t CallsBefore = 0;
	for (auto const &Count : pState->m_SlotCalls)
		CallsBefore += Count.load();
	int nReleases = Handle.m_nReleases;
	for (auto const &[Name, fCall] : fg_ExportCallers())
		EXPECT_EQ(NKXSdkResult::mc_NoSession, fCall(reinterpret_cast<void *>(GetProcAddress(hLibrary, Name.c_str())), &Handle.m_Handle, fg_FindExport(Name).m_Slot)) << Name;
	std::int64_t CallsAfter = 0;
	for (auto const &Count : pState->m_SlotCalls)
		CallsAfter += Count.load();
	EXPECT_EQ(CallsBefore, CallsAfter);
	EXPECT_EQ(nReleases + 586, Handle.m_nReleases);
}

TEST(SdkLibrary, EveryExportRefusesANullHandle)
{
	HMODULE hLibrary = fs_Library();
	ASSERT_NE(nullptr, hLibrary);
	auto fGet = [&](char const *_pName) { return reinterpret_cast<void *>(GetProcAddress(hLibrary, _pName)); };
	// Every forwarder refuses a null handle.
	for (auto const &[Name, fCall] : fg_ExportCallers())
		EXPECT_EQ(NKXSdkResult::mc_NoSession, fCall(fGet(Name.c_str()), nullptr, fg_FindExport(Name).m_Slot)) << Name;
	void *pLock = nullptr;
	std::uint32_t bFreed = 7;
	EXPECT_EQ(NKXSdkResult::mc_NoSession, reinterpret_cast<decltype(&QVTSdk_SessionClose)>(fGet("QVTSdk_SessionClose"))(nullptr));
	EXPECT_EQ(NKXSdkResult::mc_NoSession, reinterpret_cast<decltype(&QVTSdk_SessionLock)>(fGet("QVTSdk_SessionLock"))(nullptr, &pLock));
	EXPECT_EQ(NKXSdkResult::mc_NoSession, reinterpret_cast<decltype(&QVTSdk_ObjectFree)>(fGet("QVTSdk_ObjectFree"))(nullptr, nullptr, &bFreed));
	EXPECT_EQ(NKXSdkResult::mc_NoSession, reinterpret_cast<decltype(&QVTSdk_VersionControlInit)>(fGet("QVTSdk_VersionControlInit"))(nullptr, nullptr, 0));
	EXPECT_EQ(nullptr, reinterpret_cast<decltype(&QVTSdk_SessionOpenVirtual)>(fGet("QVTSdk_SessionOpenVirtual"))(nullptr));
	EXPECT_EQ(nullptr, pLock);
	EXPECT_EQ(7u, bFreed);
}

TEST(SdkInterfaceLayout, SlotsSitWhereTheirNumbersSay)
{
	// The three handle operations are 8-byte pointers with no padding between them.
	EXPECT_EQ(0u, offsetof(CKXSDK_SessionHandleTable, m_pAcquireInterface));
	EXPECT_EQ(8u, offsetof(CKXSDK_SessionHandleTable, m_pReleaseInterface));
	EXPECT_EQ(16u, offsetof(CKXSDK_SessionHandleTable, m_pDestroy));
	// The kind sits right after the 8-byte table pointer.
	EXPECT_EQ(8u, offsetof(CKXSDK_SessionHandle, m_Kind));
	std::size_t const CallbackOffsets[] = {offsetof(CKXSDK_SessionCallbackTable, m_pDestroy),
		offsetof(CKXSDK_SessionCallbackTable, m_pNothing), offsetof(CKXSDK_SessionCallbackTable, m_pOnDisconnect),
		offsetof(CKXSDK_SessionCallbackTable, m_pWake), offsetof(CKXSDK_SessionCallbackTable, m_pLock),
		offsetof(CKXSDK_SessionCallbackTable, m_pUnlock), offsetof(CKXSDK_SessionCallbackTable, m_pCallClientCallback),
		offsetof(CKXSDK_SessionCallbackTable, m_pGetConnectionStrings), offsetof(CKXSDK_SessionCallbackTable, m_pEmptyValue)};
	// Each callback must sit at 8 times its index, and the table must hold exactly these nine.
	for (std::size_t iSlot = 0; iSlot < std::size(CallbackOffsets); ++iSlot)
		EXPECT_EQ(iSlot * 8, CallbackOffsets[iSlot]) << iSlot;
	EXPECT_EQ(9u * 8, sizeof(CKXSDK_SessionCallbackTable));
	// Slots 0 to 597 at 8 bytes each.
	EXPECT_EQ(598u * 8, sizeof(CKXSdk_InterfaceTable));
	// This holds only if m_Slots starts at offset 0 and each FSlot is 8 bytes.
	for (int iSlot : {1, 2, 3, 4, 5, 6, 7, 370, 371, 597})
		EXPECT_EQ(std::size_t(iSlot) * 8, offsetof(CKXSdk_InterfaceTable, m_Slots) + std::size_t(iSlot) * sizeof(CKXSdk_InterfaceTable::FSlot));
	EXPECT_EQ(0u, offsetof(CKXSdk_Interface, m_pTable));
	// These fixed offsets pin the login block's layout, field by field.
	EXPECT_EQ(8u, offsetof(CKXSDK_LoginBlock, m_Certificate));
	EXPECT_EQ(72u, offsetof(CKXSDK_LoginBlock, m_pTrustedDirectory));
	EXPECT_EQ(88u, offsetof(CKXSDK_LoginBlock, m_Flags));
	EXPECT_EQ(96u, offsetof(CKXSDK_LoginBlock, m_pExtraData));
	EXPECT_EQ(112u, offsetof(CKXSDK_LoginBlock, m_nExtra));
	EXPECT_EQ(116u, offsetof(CKXSDK_LoginBlock, m_Protocol));
}
