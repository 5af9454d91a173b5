/*
 * Tests the virtual-memory wrappers against the Windows calls they make. fg_Mem_VirtualAlloc takes
 * the size by reference and writes back the rounded size, which is compared with the granularity,
 * the alignment or the large-page unit. Failures must throw CExceptionMemory whose text is a fixed
 * prefix plus the system's error text and which names the throwing function. CNumaSeam swaps the
 * VirtualAllocExNuma pointer in fg_OptionalApis() for a recorder or for nullptr and restores it on
 * destruction.
 */
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	// A failing VirtualQuery counts as not committed.
	bool fg_IsCommitted(void *_pAddress)
	{
		MEMORY_BASIC_INFORMATION Info = {};
		return VirtualQuery(_pAddress, &Info, sizeof(Info)) && Info.State == MEM_COMMIT;
	}

	// Stands in for VirtualAllocExNuma: records each call's type and node, then forwards or fails.
	struct CNumaCalls
	{
		std::vector<DWORD> m_Types;
		std::vector<DWORD> m_Nodes;
		bool m_bFail = false;
	};
	// Where the recorder writes; set only while a CNumaSeam lives, so each test ends one seam's
	// scope before making the next.
	CNumaCalls *g_pNumaCalls = nullptr;

	LPVOID WINAPI fg_RecordingVirtualAllocExNuma(HANDLE _hProcess, LPVOID _pAddress, SIZE_T _Size, DWORD _Type, DWORD _Protect, DWORD _Node)
	{
		// Recorded before any refusal, so refused calls are counted too.
		g_pNumaCalls->m_Types.push_back(_Type);
		g_pNumaCalls->m_Nodes.push_back(_Node);
		if (g_pNumaCalls->m_bFail)
		{
			SetLastError(ERROR_NOT_ENOUGH_MEMORY);
			return nullptr;
		}
		// Large pages are refused, as on a system where they are not available.
		if (_Type & MEM_LARGE_PAGES)
		{
			SetLastError(ERROR_INVALID_PARAMETER);
			return nullptr;
		}
		// The node is only recorded; the memory comes from VirtualAllocEx.
		return VirtualAllocEx(_hProcess, _pAddress, _Size, _Type, _Protect);
	}

	// Replaces VirtualAllocExNuma for one test and puts the real one back.
	class CNumaSeam
	{
	public:
		// Passing nullptr makes the wrappers behave as on a system without the NUMA call.
		explicit CNumaSeam(decltype(COptionalApis::m_pVirtualAllocExNuma) _pFunction) : mp_pSaved(fg_OptionalApis().m_pVirtualAllocExNuma)
		{
			g_pNumaCalls = &m_Calls;
			fg_OptionalApis().m_pVirtualAllocExNuma = _pFunction;
		}
		~CNumaSeam()
		{
			fg_OptionalApis().m_pVirtualAllocExNuma = mp_pSaved;
			g_pNumaCalls = nullptr;
		}
		CNumaCalls m_Calls;

	private:
		decltype(COptionalApis::m_pVirtualAllocExNuma) mp_pSaved;
	};
}

TEST(VirtualMemory, SizeZeroReservesOneGranularity)
{
	umint Size = 0;
	void *pBlock = fg_Mem_VirtualAlloc(Size, 0, mc_NoNumaNode, 0);
	ASSERT_NE(nullptr, pBlock);
	// A zero size comes back as one allocation granularity, and the whole rounded range is
	// committed and writable.
	EXPECT_EQ(fg_GetPageSizes().m_AllocationGranularity, Size);
	EXPECT_TRUE(fg_IsCommitted(pBlock));
	std::memset(pBlock, 0xAB, Size);
	EXPECT_EQ(Size, fg_Mem_VirtualSize(pBlock));
	fg_Mem_VirtualFree(pBlock);
}

TEST(VirtualMemory, AlignedReservations)
{
	for (umint Alignment : {umint(0x200000), umint(0x1000000)})
	{
		// For each alignment and flag set a size of 1 comes back as the alignment, e.g. 0x200000;
		// only ReserveOnly leaves the block uncommitted.
		for (std::uint32_t Flags : {0u, std::uint32_t(EVirtualAllocFlag_ReserveOnly), std::uint32_t(EVirtualAllocFlag_BottomUp)})
		{
			umint Size = 1;
			void *pBlock = fg_Mem_VirtualAlloc(Size, Flags, mc_NoNumaNode, Alignment);
			ASSERT_NE(nullptr, pBlock);
			EXPECT_EQ(0u, umint(pBlock) & (Alignment - 1));
			EXPECT_EQ(Alignment, Size);
			EXPECT_EQ(!(Flags & EVirtualAllocFlag_ReserveOnly), fg_IsCommitted(pBlock));
			fg_Mem_VirtualFree(pBlock);
		}
	}
}

TEST(VirtualMemory, CommitDecommitAndFree)
{
	umint Size = 0x40000;
	auto *pBlock = static_cast<std::uint8_t *>(fg_Mem_VirtualAlloc(Size, EVirtualAllocFlag_ReserveOnly, mc_NoNumaNode, 0));
	EXPECT_FALSE(fg_IsCommitted(pBlock));
	// Commit returns the address it was given; only the second 64 KiB becomes committed.
	EXPECT_EQ(pBlock + 0x10000, fg_Mem_VirtualCommit(pBlock + 0x10000, 0x10000));
	EXPECT_TRUE(fg_IsCommitted(pBlock + 0x10000));
	pBlock[0x10000] = 1;
	// The size reported is the committed run at the address, 0x10000, not the 0x40000 reservation.
	EXPECT_EQ(0x10000u, fg_Mem_VirtualSize(pBlock + 0x10000));
	fg_Mem_VirtualDecommit(pBlock + 0x10000, 0x10000);
	EXPECT_FALSE(fg_IsCommitted(pBlock + 0x10000));
	fg_Mem_VirtualFree(pBlock);
	// A null pointer must pass without throwing.
	fg_Mem_VirtualFree(nullptr);
}

TEST(VirtualMemory, FailuresThrowWithTheSystemText)
{
	umint Size = 0x20000;
	auto *pBlock = static_cast<std::uint8_t *>(fg_Mem_VirtualAlloc(Size, 0, mc_NoNumaNode, 0));
	// An address nobody holds: a reservation released again.
	void *pUnreserved = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_READWRITE);
	VirtualFree(pUnreserved, 0, MEM_RELEASE);
	// The first assertion below shows VirtualQuery fails on this address.
	auto *pKernel = reinterpret_cast<void *>(0xFFFFFFFFFFFF0000ull);
	struct CCase
	{
		void (*m_fCall)(void *_pAddress);
		void *m_pAddress;
		// The same failing system call, for the error code the message must end with.
		bool (*m_fSystemCall)(void *_pAddress);
		char const *m_pPrefix;
		char const *m_pFunction;
	};
	// pBlock + 0x10000 is no reservation base, so releasing it fails; pUnreserved was released, so
	// committing or decommitting there fails.
	CCase const Cases[] = {
		{[](void *_p) { fg_Mem_VirtualFree(_p); }, pBlock + 0x10000, [](void *_p) { return VirtualFree(_p, 0, MEM_RELEASE) != FALSE; },
			"Windows returned an error from VirtualFree: ", "NDvk::NSys::fg_Mem_VirtualFree"},
		{[](void *_p) { fg_Mem_VirtualDecommit(_p, 0x1000); }, pUnreserved, [](void *_p) { return VirtualFree(_p, 0x1000, MEM_DECOMMIT) != FALSE; },
			"Windows returned an error from VirtualFree: ", "NDvk::NSys::fg_Mem_VirtualDecommit"},
		{[](void *_p) { fg_Mem_VirtualCommit(_p, 0x1000); }, pUnreserved,
			[](void *_p) { return VirtualAlloc(_p, 0x1000, MEM_COMMIT, PAGE_READWRITE) != nullptr; }, "Windows returned an error from VirtualAlloc: ",
			"NDvk::NSys::fg_Mem_VirtualCommit"},
		{[](void *_p) { fg_Mem_VirtualSize(_p); }, pKernel,
			[](void *_p) {
				MEMORY_BASIC_INFORMATION Info;
				return VirtualQuery(_p, &Info, sizeof(Info)) != 0;
			},
			"Windows returned an error from VirtualQuery: ", "NDvk::NSys::fg_Mem_VirtualSize"},
	};
	for (auto const &Case : Cases)
	{
		// The same call fails directly first, capturing the error text the message must end with;
		// clearing the last error then makes the wrapper's message depend on its own failing call.
		ASSERT_FALSE(Case.m_fSystemCall(Case.m_pAddress)) << Case.m_pFunction;
		NStr::CStr SystemText = fg_GetWindowsErrorText(GetLastError());
		SetLastError(0);
		try
		{
			Case.m_fCall(Case.m_pAddress);
			ADD_FAILURE() << Case.m_pFunction;
		}
		catch (NException::CExceptionMemory const &Exception)
		{
			NStr::CStr Expected = NStr::CStr(Case.m_pPrefix) + SystemText;
			EXPECT_STREQ(Expected.f_GetStr(), Exception.f_GetErrorStr().f_GetStr());
			EXPECT_STREQ(Case.m_pFunction, Exception.f_GetFunction());
		}
	}
	fg_Mem_VirtualFree(pBlock);
	// A request of 2^62 bytes is expected to fail and throw.
	umint Huge = umint(1) << 62;
	EXPECT_THROW(fg_Mem_VirtualAlloc(Huge, 0, mc_NoNumaNode, 0), NException::CExceptionMemory);
}

TEST(VirtualMemory, NumaNodeGoesToTheNumaCallAndItsFailureIsNamed)
{
	{
		CNumaSeam Seam(&fg_RecordingVirtualAllocExNuma);
		umint Size = 0x10000;
		// Node 0 with BottomUp goes through the NUMA call once, asking to reserve and commit
		// without MEM_TOP_DOWN.
		void *pBlock = fg_Mem_VirtualAlloc(Size, EVirtualAllocFlag_BottomUp, 0, 0);
		ASSERT_EQ(1u, Seam.m_Calls.m_Nodes.size());
		EXPECT_EQ(0u, Seam.m_Calls.m_Nodes[0]);
		EXPECT_EQ(DWORD(MEM_RESERVE | MEM_COMMIT), Seam.m_Calls.m_Types[0]);
		fg_Mem_VirtualFree(pBlock);
		// Without a node, and without bit 0x8, the plain call asks for the highest addresses.
		Size = 0x10000;
		pBlock = fg_Mem_VirtualAlloc(Size, 0, mc_NoNumaNode, 0);
		// Still one recorded call: without a node the recorder is not reached.
		EXPECT_EQ(1u, Seam.m_Calls.m_Nodes.size());
		fg_Mem_VirtualFree(pBlock);

		Seam.m_Calls.m_bFail = true;
		try
		{
			Size = 0x10000;
			fg_Mem_VirtualAlloc(Size, 0, 1, 0);
			FAIL();
		}
		catch (NException::CExceptionMemory const &Exception)
		{
			// 51 is the prefix's length, so only the start is compared; the rest is the system's
			// text for ERROR_NOT_ENOUGH_MEMORY.
			EXPECT_EQ(0, strncmp(Exception.f_GetErrorStr().f_GetStr(), "Windows returned an error from VirtualAllocExNuma: ", 51));
			EXPECT_STREQ("fg_AllocVirtualMemory", Exception.f_GetFunction());
		}
	}
	// A system without the NUMA call allocates without a node.
	CNumaSeam Absent(nullptr);
	umint Size = 0;
	// Node 3 with a 1 MiB alignment and zero size still yields a block whose low 20 bits are zero.
	void *pBlock = fg_Mem_VirtualAlloc(Size, 0, 3, 0x100000);
	EXPECT_NE(nullptr, pBlock);
	EXPECT_EQ(0u, umint(pBlock) & 0xFFFFF);
	fg_Mem_VirtualFree(pBlock);
}

TEST(VirtualMemory, RefusedLargePagesFallBackToNormalPages)
{
	CNumaSeam Seam(&fg_RecordingVirtualAllocExNuma);
	umint Size = 1;
	// The recorder refuses the large-page request; a second call without MEM_LARGE_PAGES and with
	// MEM_TOP_DOWN succeeds.
	void *pBlock = fg_AllocVirtualMemory(Size, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, 0, 0, 0);
	ASSERT_NE(nullptr, pBlock);
	ASSERT_EQ(2u, Seam.m_Calls.m_Types.size());
	EXPECT_TRUE(Seam.m_Calls.m_Types[0] & MEM_LARGE_PAGES);
	EXPECT_FALSE(Seam.m_Calls.m_Types[1] & MEM_LARGE_PAGES);
	EXPECT_TRUE(Seam.m_Calls.m_Types[1] & MEM_TOP_DOWN);
	// The size is rounded to the large-page unit even on normal pages.
	EXPECT_EQ(fg_GetPageSizes().m_LargePageUnit, Size);
	EXPECT_TRUE(fg_IsCommitted(pBlock));
	fg_Mem_VirtualFree(pBlock);

	// Through VirtualAlloc itself, aligned: refused large pages (no privilege, or a system without them) fall back.
	Size = 1;
	// With no node the request skips the recorder; the returned size stays a multiple of the
	// 0x400000 alignment.
	pBlock = fg_AllocVirtualMemory(Size, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES, mc_NoNumaNode, 0x400000, 0);
	ASSERT_NE(nullptr, pBlock);
	EXPECT_EQ(0u, umint(pBlock) & 0x3FFFFF);
	EXPECT_EQ(0u, Size % 0x400000);
	EXPECT_TRUE(fg_IsCommitted(pBlock));
	fg_Mem_VirtualFree(pBlock);

	// Through the real system call, with or without the privilege: flag 0x4 gives usable memory.
	Size = 0x10000;
	pBlock = fg_Mem_VirtualAlloc(Size, EVirtualAllocFlag_LargePages, mc_NoNumaNode, 0);
	ASSERT_NE(nullptr, pBlock);
	// Writing the first byte shows the block is committed, whichever pages it got.
	static_cast<char *>(pBlock)[0] = 1;
	fg_Mem_VirtualFree(pBlock);
}
