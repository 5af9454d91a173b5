#pragma once
// A participant of the module shutdown whose notification fails, for the start-up tests' program and library.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

namespace NStartupTest
{
	inline void fg_AddFailingParticipant()
	{
		NDvk::NSys::CSystemWindowsMSVC *pPlatform = NDvk::NSys::CSystemWindowsMSVC::fs_Get();
		// Never destroyed: the entry must outlive the static destructors, which leave the list.
		auto *pEntry = new NDvk::NSys::CSystemWindowsMSVC::CContextEntry();
		pEntry->m_bRunning = 1;
		pEntry->m_fNotify = [](NDvk::NSys::CSystemWindowsMSVC::CContextEntry &, mint)
		{
			DvkThrow(NDvk::NException::CException, "the participant is still busy");
		};
		NDvk::NThread::TCScopeLock Lock(pPlatform->m_ContextListLock);
		pPlatform->m_ContextList.f_InsertLast(*pEntry);
	}
}
