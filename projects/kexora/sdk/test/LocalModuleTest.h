#pragma once
// The fixture of the session and pool tests.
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
		CKXSDK_Session::fs_SetBorrowTimeout(600000);
		CKXSDK_VirtualSession::fs_SetSequenceTimeout(600000);
		fg_SetServerLinkFactory(nullptr);
	}

	CStandInState *mp_pState = nullptr;
};
