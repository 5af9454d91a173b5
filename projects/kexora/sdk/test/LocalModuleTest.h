#pragma once
// The fixture of the session and pool tests.
#include "projects/kexora/sdk/source/Exports.h"
#include "projects/kexora/sdk/source/SessionPool.h"
#include "projects/kexora/sdk/source/VirtualSession.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <gtest/gtest.h>

// Sessions against the normal stand-in module served by the local link; the link and the runtime's waits are put
// back afterwards.
class CLocalModuleTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		mp_pState = fg_StandInState(L"normal");
		ASSERT_NE(nullptr, mp_pState);
		CLocalModuleLink::fs_Use(L"normal");
	}
	void TearDown() override
	{
		CKXSDK_Session::fs_SetLoginTimeout(20.0);
		CKXSDK_SessionPool::fs_SetBorrowTimeout(600000);
		CKXSDK_SessionPool::fs_SetBorrowWaitSlice(10000);
		CKXSDK_VirtualSession::fs_SetSequenceTimeout(600000);
		fg_SetServerLinkFactory(nullptr);
	}

	// A session of the local module with a pool of _PoolSize pooled connections for the resource.
	CKXSDK_SessionHandle *fp_Open(std::uint32_t _PoolSize, wchar_t const *_pResource = L"admin", std::int32_t *o_pError = nullptr)
	{
		std::int32_t Error = -1;
		CKXSDK_SessionHandle *pHandle = QVTSdk_SessionOpen(&Error, L"server", 50256, L"Main", _pResource, L"secret", 0, nullptr, 0x7003, 0,
			_PoolSize, L"C:/sdk", nullptr, nullptr);
		if (o_pError)
			*o_pError = Error;
		return pHandle;
	}

	CStandInState *mp_pState = nullptr;
};
