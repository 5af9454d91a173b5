// No C++ exception leaves an export: a host has nothing to catch it with and would end. What throws inside answers
// a result instead: a handle table with no record left for an open, and handle operations or module calls that
// throw.
#include "projects/kexora/client/shared/test/LogLines.h"
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/HandleTable.h"
#include "projects/kexora/sdk/source/SdkResults.h"
#include "projects/kexora/client/shared/test/LogLines.h"
#include "projects/kexora/sdk/test/LocalModuleTest.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace
{
	using namespace NKXSdkResult;

	CKXSdk_Interface *fs_NoInterface(CKXSDK_SessionHandle *)
	{
		return nullptr;
	}
	void fs_Nothing(CKXSDK_SessionHandle *)
	{
	}
	constexpr CKXSDK_SessionHandleTable gc_FillerTable = {&fs_NoInterface, &fs_Nothing, &fs_Nothing};

	// Takes the free records of the handle table, as a host with that many live handles holds them.
	class CHandleFiller
	{
	public:
		CHandleFiller() = default;
		~CHandleFiller() { f_Give(mp_Handles.size()); }
		CHandleFiller(CHandleFiller const &) = delete;
		CHandleFiller &operator=(CHandleFiller const &) = delete;

		// How many records were free.
		std::size_t f_TakeAll()
		{
			std::size_t nTaken = 0;
			while (CKXSDK_SessionHandle *pHandle = NKXSdkHandles::fg_Open(&gc_FillerTable, CKXSDK_SessionHandle::mc_KindVirtual, nullptr))
			{
				mp_Handles.push_back(pHandle);
				++nTaken;
			}
			return nTaken;
		}
		void f_Give(std::size_t _nHandles)
		{
			for (; _nHandles > 0 && !mp_Handles.empty(); --_nHandles)
			{
				NKXSdkHandles::fg_Close(mp_Handles.back());
				mp_Handles.pop_back();
			}
		}

	private:
		std::vector<CKXSDK_SessionHandle *> mp_Handles;
	};

	// Handle operations and an interface whose behaviour a row chooses.
	struct CFaults
	{
		bool m_bAcquireThrows = false;
		bool m_bCallThrows = false;
		bool m_bReleaseThrows = false;
		int m_nReleases = 0;
	};
	CFaults g_Faults;
	// What a call answers when it does not throw: neither success nor "not yet available", so that no export goes on
	// to its session object (these handles have none).
	constexpr std::int32_t mc_CallAnswer = mc_LoginFailed;

	std::int32_t fs_Call()
	{
		if (g_Faults.m_bCallThrows)
			throw std::bad_alloc();
		return mc_CallAnswer;
	}
	std::int32_t fs_SlotI(CKXSdk_Interface *, std::int32_t)
	{
		return fs_Call();
	}
	std::int32_t fs_SlotP(CKXSdk_Interface *, void *)
	{
		return fs_Call();
	}
	std::int32_t fs_SlotPP(CKXSdk_Interface *, void *, void *)
	{
		return fs_Call();
	}
	std::int32_t fs_SlotPI(CKXSdk_Interface *, void *, std::int32_t)
	{
		return fs_Call();
	}

	CKXSdk_InterfaceTable fs_MakeInterfaceTable()
	{
		CKXSdk_InterfaceTable Table{};
		Table.m_Slots[72] = reinterpret_cast<CKXSdk_InterfaceTable::FSlot>(&fs_SlotI); // QVTSdk_TaskDelete
		Table.m_Slots[NKXSdkSlot::mc_SessionLock] = reinterpret_cast<CKXSdk_InterfaceTable::FSlot>(&fs_SlotP);
		Table.m_Slots[NKXSdkSlot::mc_ObjectFree] = reinterpret_cast<CKXSdk_InterfaceTable::FSlot>(&fs_SlotPP);
		Table.m_Slots[NKXSdkSlot::mc_VersionControlInit] = reinterpret_cast<CKXSdk_InterfaceTable::FSlot>(&fs_SlotPI);
		return Table;
	}
	CKXSdk_InterfaceTable const g_InterfaceTable = fs_MakeInterfaceTable();
	CKXSdk_Interface g_Interface{&g_InterfaceTable};

	CKXSdk_Interface *fs_FaultyAcquire(CKXSDK_SessionHandle *)
	{
		if (g_Faults.m_bAcquireThrows)
			throw std::bad_alloc();
		return &g_Interface;
	}
	void fs_FaultyRelease(CKXSDK_SessionHandle *)
	{
		++g_Faults.m_nReleases;
		if (g_Faults.m_bReleaseThrows)
			throw std::bad_alloc();
	}
	void fs_FaultyDestroy(CKXSDK_SessionHandle *)
	{
	}
	constexpr CKXSDK_SessionHandleTable gc_FaultyTable = {&fs_FaultyAcquire, &fs_FaultyRelease, &fs_FaultyDestroy};

	class SdkExportFaultTest : public CLocalModuleTest
	{
	protected:
		void TearDown() override
		{
			mp_pState->m_ThrowingSlot = 0;
			CLocalModuleTest::TearDown();
		}
	};
}

TEST_F(SdkExportFaultTest, AnOpenWithNoHandleRecordLeftAnswersAResultAndGivesEverythingBack)
{
	struct CCase
	{
		char const *m_pWhat;
		std::uint32_t m_PoolSize;
		std::size_t m_nFree;
		std::int32_t m_Error;
		std::vector<std::string> m_Lines;
	};
	CCase const Cases[] = {
		// A full table is no fault of the pool user: it answers the unspecified error and logs the cause; the open's
		// own line names the reason thrown, too.
		{"none for the session", 0, 0, mc_Unspecified,
			{"Session open failed: all 65536 session handles are in use",
				"Session open failed with 12 (Unspecified): server \"server\", port 50256, database \"Main\", resource \"admin\": All "
				"session handles are in use"}},
		// A pool the records left cannot hold is refused before anything is made.
		{"none for the pooled connection", 1, 1, mc_PoolTooLarge,
			{"Session open failed with 73 (PoolTooLarge): server \"server\", port 50256, database \"Main\", resource \"admin\"; a pool "
			"of 1 connections needs 2 session handles, 1 are free, nothing was sent"}},
		{"none for the second pooled connection", 2, 2, mc_PoolTooLarge,
			{"Session open failed with 73 (PoolTooLarge): server \"server\", port 50256, database \"Main\", resource \"admin\"; a pool "
			"of 2 connections needs 3 session handles, 2 are free, nothing was sent"}},
	};
	CKXSDK_SessionHandle *pOwner = fp_Open(0);
	ASSERT_NE(nullptr, pOwner);
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		std::int64_t const Interfaces = mp_pState->m_Interfaces;
		CHandleFiller Filler;
		Filler.f_TakeAll();
		Filler.f_Give(Case.m_nFree);
		std::int32_t Error = -1;
		CLogLines Lines("session handles");
		EXPECT_EQ(nullptr, fp_Open(Case.m_PoolSize, L"admin", &Error));
		EXPECT_EQ(Case.m_Error, Error);
		EXPECT_EQ(Case.m_Lines, Lines.f_Get());
		// The failed open gave back every record it took, its module and its objects.
		EXPECT_EQ(Case.m_nFree, Filler.f_TakeAll());
		EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
		EXPECT_EQ(0, mp_pState->m_LiveObjects);
		EXPECT_EQ(nullptr, QVTSdk_SessionOpenVirtual(pOwner));
	}
	// With records free again, everything works as before.
	CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
	ASSERT_NE(nullptr, pVirtual);
	EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));
	EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pVirtual));
	EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pOwner));
}

TEST(SdkExportFault, AThrowInAHandleOperationOrACallAnswersAResultAndTheReleaseRuns)
{
	struct CCase
	{
		char const *m_pWhat;
		CFaults m_Faults;
		std::int32_t m_Result;
	};
	CCase const Cases[] = {
		{"nothing throws", {}, mc_CallAnswer},
		{"the acquire throws", {.m_bAcquireThrows = true}, mc_NoSession},
		{"the call throws", {.m_bCallThrows = true}, mc_Unspecified},
		// The call has run: its result stands.
		{"the release throws", {.m_bReleaseThrows = true}, mc_CallAnswer},
	};
	CKXSDK_SessionHandle *pHandle = NKXSdkHandles::fg_Open(&gc_FaultyTable, CKXSDK_SessionHandle::mc_KindReal, nullptr);
	ASSERT_NE(nullptr, pHandle);
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		g_Faults = Case.m_Faults;
		void *pLock = nullptr;
		std::uint32_t bFreed = 7;
		EXPECT_EQ(Case.m_Result, QVTSdk_TaskDelete(pHandle, 1));
		EXPECT_EQ(Case.m_Result, QVTSdk_SessionLock(pHandle, &pLock));
		EXPECT_EQ(Case.m_Result, QVTSdk_ObjectFree(pHandle, nullptr, &bFreed));
		EXPECT_EQ(Case.m_Result, QVTSdk_VersionControlInit(pHandle, L"vc", 1));
		// One release for each call, whatever threw.
		EXPECT_EQ(4, g_Faults.m_nReleases);
	}
	NKXSdkHandles::fg_Close(pHandle);
}

// The destruction contains the module's faults: the close answers 0, the log names the failure and the handles end
// closed.
TEST_F(SdkExportFaultTest, AModuleThatThrowsWhileSessionsAreDestroyedLeavesTheHostRunningAndEveryHandleClosed)
{
	struct CCase
	{
		char const *m_pWhat;
		std::int32_t m_ThrowingSlot;
		std::uint32_t m_PoolSize;
		bool m_bHoldSessionLock; // the virtual session keeps its connection bound through the close
		bool m_bCloseVirtualFirst; // the host closes the virtual session before the real one
		char const *m_pLogLine;
	};
	CCase const Cases[] = {
		{"the module's end throws", 6, 1, false, false, "Session close: the module's end failed: stand-in fault in slot 6"},
		{"freeing the impersonation throws at the host's close of the virtual session", 10, 0, false, true,
			"Virtual session close: freeing the impersonation failed: stand-in fault in slot 10"},
		{"freeing the impersonation throws at the real session's close", 10, 1, false, false,
			"Virtual session close: freeing the impersonation failed: stand-in fault in slot 10"},
		{"the usable check throws for the connection a session lock keeps bound", 370, 1, true, false,
			"Pool: the connection's usable check failed: stand-in fault in slot 370"},
	};
	CLogLines Lines("stand-in fault");
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		std::int64_t const Interfaces = mp_pState->m_Interfaces, Loads = mp_pState->m_LoadCount, Frees = mp_pState->m_FreeCount;
		std::size_t const nLines = Lines.f_Get().size();
		CKXSDK_SessionHandle *pOwner = fp_Open(Case.m_PoolSize);
		ASSERT_NE(nullptr, pOwner);
		CKXSDK_SessionHandle *pVirtual = QVTSdk_SessionOpenVirtual(pOwner);
		ASSERT_NE(nullptr, pVirtual);
		// The call leaves an impersonation record, which the virtual session's destruction frees.
		EXPECT_EQ(72, QVTSdk_TaskDelete(pVirtual, 1));
		void *pLock = nullptr;
		if (Case.m_bHoldSessionLock)
		{
			EXPECT_EQ(mc_Success, QVTSdk_SessionLock(pVirtual, &pLock));
		}
		mp_pState->m_ThrowingSlot = Case.m_ThrowingSlot;
		if (Case.m_bCloseVirtualFirst)
		{
			EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pVirtual));
		}
		EXPECT_EQ(mc_Success, QVTSdk_SessionClose(pOwner));
		mp_pState->m_ThrowingSlot = 0;

		// What the host sees: both handles closed, every interface ended and the module let go as often as it was
		// taken (a connection found not usable may have been made again before the close).
		for (CKXSDK_SessionHandle *pHandle : {pOwner, pVirtual})
		{
			EXPECT_EQ(mc_NoSession, QVTSdk_TaskDelete(pHandle, 1));
			EXPECT_EQ(mc_NoSession, QVTSdk_SessionClose(pHandle));
		}
		EXPECT_EQ(nullptr, QVTSdk_SessionOpenVirtual(pOwner));
		EXPECT_EQ(Interfaces, mp_pState->m_Interfaces);
		EXPECT_GE(mp_pState->m_FreeCount, Frees + 1 + Case.m_PoolSize);
		EXPECT_EQ(mp_pState->m_LoadCount - Loads, mp_pState->m_FreeCount - Frees);
		std::vector<std::string> const AllLines = Lines.f_Get();
		ASSERT_GT(AllLines.size(), nLines);
		EXPECT_EQ(Case.m_pLogLine, AllLines[nLines]);
		if (pLock)
			--mp_pState->m_LiveObjects; // the lock object stays the host's
	}
	// Nothing the module handed out was lost on the way.
	EXPECT_EQ(0, mp_pState->m_LiveObjects);
}
