// The library's memory table inside a host process: with a published host manager blocks cross the module
// boundary both ways; an address in the atoms that holds no host object is never called. Each test needs a process
// in which the library was not loaded yet (CTest runs every test in a process of its own).
#include "dravinkel/core/source/platform/ProcessAtom.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/memory/source/MemManFunctionTable.h"
#include "dravinkel/network/test/RefusedPortTestSupport.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace NDvk;

namespace
{
	struct CLibrary
	{
		decltype(&QVTSdk_SessionOpen) m_fOpen = nullptr;
		decltype(&QVTSdk_MemoryFree) m_fFree = nullptr;
	};

	bool fs_LoadLibrary(CLibrary &o_Library)
	{
		HMODULE hLibrary = LoadLibraryW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str());
		if (!hLibrary)
			return false;
		o_Library.m_fOpen = reinterpret_cast<decltype(&QVTSdk_SessionOpen)>(reinterpret_cast<void *>(GetProcAddress(hLibrary, "QVTSdk_SessionOpen")));
		o_Library.m_fFree = reinterpret_cast<decltype(&QVTSdk_MemoryFree)>(reinterpret_cast<void *>(GetProcAddress(hLibrary, "QVTSdk_MemoryFree")));
		return o_Library.m_fOpen && o_Library.m_fFree;
	}

	// A failed open (the connect is refused) hands the host a text the library allocated.
	wchar_t *fs_TextFromLibrary(CLibrary const &_Library)
	{
		NNetworkTest::CRefusedPort const Refused;
		std::int32_t Error = 0;
		wchar_t *pText = nullptr;
		EXPECT_EQ(nullptr, _Library.m_fOpen(&Error, L"127.0.0.1", Refused.f_GetPort(), L"db", L"user", L"pw", 0, nullptr, 0x7003, 0, 0,
							   nullptr, nullptr, &pText));
		EXPECT_EQ(4, Error);
		return pText;
	}

	bool fs_LibraryLoadedAlready()
	{
		return GetModuleHandleW((fg_TestDirectory() + L"\\QVTSdk.x64.dll").c_str()) != nullptr;
	}
}

TEST(SdkModuleMemory, BlocksCrossToAndFromAHostThatPublishedItsManager)
{
	if (fs_LibraryLoadedAlready())
		GTEST_SKIP() << "needs a process of its own";
	NMem::fg_PublishCrossModuleMemMan();
	std::uint64_t Published = 0;
	ASSERT_TRUE(NSys::fg_ReadAtomValue(L"VrxCrossModuleMemManAtom", Published));
	ASSERT_TRUE(NMem::fg_IsCrossModuleMemManUsable(Published));
	CLibrary Library;
	ASSERT_TRUE(fs_LoadLibrary(Library));

	// The library's block belongs to the host's manager: the host knows its size and frees it.
	wchar_t *pText = fs_TextFromLibrary(Library);
	ASSERT_NE(nullptr, pText);
	NMem::CMemManFunctionTable &Host = NMem::fg_GetMemManFunctionTable();
	EXPECT_GE(Host.m_pGetSize(&Host, pText), umint(2));
	NMem::fg_Free(pText);

	// And the library frees the host's blocks.
	for (int iBlock = 0; iBlock < 100; ++iBlock)
	{
		umint Size = umint(16 + iBlock * 40);
		void *pBlock = NMem::fg_Alloc(Size);
		Library.m_fFree(pBlock);
	}
}

TEST(SdkModuleMemory, AnAddressWithoutAHostObjectIsNeverCalled)
{
	if (fs_LibraryLoadedAlready())
		GTEST_SKIP() << "needs a process of its own";
	// Readable memory, but no host object: its first word would be taken for the table of operations.
	static std::uint64_t s_NotAHost[4] = {0x1234, 0x5678, 258, 0};
	NSys::fg_PublishAtomValue(L"VrxCrossModuleMemManAtom", std::uint64_t(&s_NotAHost));
	EXPECT_FALSE(NMem::fg_IsCrossModuleMemManUsable(std::uint64_t(&s_NotAHost)));
	EXPECT_FALSE(NMem::fg_IsCrossModuleMemManUsable(0x10));
	// A module's start that reads this address takes no host (the loader swallows what a crash in the library's
	// image callback would be, so this program's own copy shows it).
	EXPECT_EQ(0u, NMem::fg_ModuleMemoryInit());
	CLibrary Library;
	ASSERT_TRUE(fs_LoadLibrary(Library));
	wchar_t *pText = fs_TextFromLibrary(Library);
	ASSERT_NE(nullptr, pText);
	EXPECT_EQ(std::wstring(), std::wstring(pText));
	Library.m_fFree(pText);
}
