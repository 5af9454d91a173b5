// What the synchronization benchmarks share: a cache folder of their own in the temporary folder, a stand-in server
// with a script, a connection that has received its manifest, and a new sync manager over the cache.
#pragma once

#include "projects/kexora/client/shared/source/SyncManager.h"
#include "projects/kexora/client/shared/test/ConnectionDriver.h"

#include "dravinkel/string/source/Format.h"

#include <memory>

namespace NSyncBench
{
	using namespace NDvk;

	struct CServerSetUp
	{
		// _pName and _Suffix tell this run's cache folder from others.
		CServerSetUp(char const *_pName, NStr::CStr const &_Suffix)
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			m_Cache = NStr::fg_Format("{}{}.{}{}", NSys::fg_ConvertStr<NStr::CStr>(NStr::CWStr(Temp)), _pName, GetCurrentProcessId(), _Suffix);
			m_Cache.f_Replace("\\", "/");
		}
		~CServerSetUp()
		{
			m_pDriver.reset();
			m_pServer.reset();
			NFile::CFile::fs_DeleteDirectoryRecursive(m_Cache, true);
		}

		// Starts the server and connects to it, as far as the manifest.
		void f_Start(NKXStandIn::CScript &&_Script)
		{
			m_PKI = NKXStandIn::fg_MakeTestPKI();
			m_pServer = std::make_unique<NKXStandIn::CServer>(std::move(_Script), m_PKI);
			m_pDriver = std::make_unique<CConnectionDriver>(CConnectionDriver::fs_Settings(m_PKI));
			m_pDriver->f_Connect(m_pServer->f_GetPort());
			m_pDriver->f_PumpResults(1);
			m_pDriver->m_Connection.f_RequestSyncManifest(m_pDriver->f_Record());
			m_pDriver->f_PumpResults(2);
		}

		// A manager as a new session makes it.
		std::unique_ptr<CKXC_SyncManager> f_NewManager()
		{
			return std::make_unique<CKXC_SyncManager>(m_pDriver->m_Connection, m_Cache + "/VersionsSDK/v1", m_Cache + "/FileCache", m_Cache + "/OldExes",
				m_Cache, false);
		}

		NStr::CStr m_Cache;
		NKXStandIn::CTestPKI m_PKI;
		std::unique_ptr<NKXStandIn::CServer> m_pServer;
		std::unique_ptr<CConnectionDriver> m_pDriver;
	};
}
