/*
 * Drives one open through callbacks: f_Start connects, fp_OnNegotiated asks for the manifest,
 * fp_OnManifest runs fp_SyncAndLoad, and that either reports the module path at once or starts a
 * download whose end reports it. Every failure goes to f_OnConnectFailed. Afterwards the session
 * calls f_SelectDatabase and f_HandOver, which moves the socket and a cipher out of the connection
 * as raw pointers, each paired with the function that destroys it.
 */
#include "projects/kexora/sdk/source/ConnectionLink.h"

#include "dravinkel/string/source/Format.h"
#include "projects/kexora/sdk/source/CacheDirectory.h"
#include "projects/xrcc/source/XRRijndael.h"

#include <windows.h>

using namespace NDvk;

namespace
{
	// Together with mc_SyncBusyWait, a cache held by another process is waited on for at most 600
	// calls with 599 sleeps of 500 ms between them, about five minutes; a cache still busy after
	// that fails the open.
	constexpr std::uint32_t mc_MaxSyncCalls = 600;
	constexpr DWORD mc_SyncBusyWait = 500;
	// A debug mode of exactly 1 gives the suffix "D"; any other value gives none.
	constexpr std::uint32_t mc_DebugMode = 1;
	// Every failure of the version cache and its download ends the open with this status.
	constexpr auto mc_CacheFailed = CKXC_ServerConnection::EStatus_UnexpectedPacket;

	// The hand-over's objects came out of unique pointers; they go back into one to be destroyed.
	template <typename t_CObject>
	void fs_Destroy(void *_pObject)
	{
		// The temporary takes ownership and destroys the object at the end of the statement,
		// matching how f_HandOver detached it.
		NPtr::TCUniquePointer<t_CObject>(static_cast<t_CObject *>(_pObject));
	}
}

CKXSDK_ConnectionLink::CKXSDK_ConnectionLink(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events,
	NTime::CClock *_pClock)
	: mp_Parameters(_Parameters)
	, mp_Events(_Events)
	, mp_DebugSuffix(_Parameters.m_DebugMode == mc_DebugMode ? "D" : "")
	, mp_Connection(mp_DebugSuffix, "VersionsSDK", _Parameters.m_WakeUp, _Parameters.m_Settings, _pClock)
{
}

CKXSDK_ConnectionLink::~CKXSDK_ConnectionLink()
{
	// The manager refers to the connection.
	mp_pSyncManager.f_Clear();
}

ICKXSDK_ServerLink *CKXSDK_ConnectionLink::fs_Create(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events)
{
	// The caller owns the returned link; the clock is left at its default, null.
	return new CKXSDK_ConnectionLink(_Parameters, _Events);
}

NStr::CStr CKXSDK_ConnectionLink::fs_VersionDirectory(NStr::CStr const &_CacheDirectory, CKXC_SyncManifest const &_Manifest,
	NStr::CStr const &_DebugSuffix)
{
	// For example version 18 below "C:/Cache" gives "C:/Cache/VersionsSDK/00000012.<32 digest
	// digits>.Win32.x64", with "D" appended in debug mode.
	return _CacheDirectory + NStr::fg_Format("/{}/{nfh,sf0,sj8}.{}.{}.{}{}", "VersionsSDK", _Manifest.m_Version,
		CKXC_SyncManager::fs_DigestText(_Manifest.m_Digest), "Win32", "x64", _DebugSuffix);
}

void CKXSDK_ConnectionLink::f_Start()
{
	mp_Connection.f_Connect(mp_Parameters.m_Server, std::uint16_t(mp_Parameters.m_Port),
		[this](CKXC_ServerConnection &, std::uint32_t _Result, std::uint32_t _Status) { fp_OnNegotiated(_Result, _Status); });
}

void CKXSDK_ConnectionLink::fp_OnNegotiated(std::uint32_t _Result, std::uint32_t _Status)
{
	// A failed negotiation reports the connection's own status, and no manifest is requested.
	if (_Result != CKXC_ServerConnection::mc_Result_Success)
	{
		mp_Events.f_OnConnectFailed(CKXC_ServerConnection::EStatus(_Status));
		return;
	}
	mp_Connection.f_RequestSyncManifest(
		[this](CKXC_ServerConnection &, std::uint32_t _Result, std::uint32_t _Status) { fp_OnManifest(_Result, _Status); });
}

void CKXSDK_ConnectionLink::fp_OnManifest(std::uint32_t _Result, std::uint32_t _Status)
{
	if (_Result != CKXC_ServerConnection::mc_Result_Success)
	{
		mp_Events.f_OnConnectFailed(CKXC_ServerConnection::EStatus(_Status));
		return;
	}
	fp_SyncAndLoad();
}

void CKXSDK_ConnectionLink::fp_SyncAndLoad()
{
	// Without any writable cache directory the open fails; the host process goes on.
	NStr::CStr CacheDirectory;
	// The fallback is read at this point, so one set before the manifest arrives is the one used.
	if (!fg_ChooseCacheDirectory(mp_Parameters.m_SdkDirectory, fg_GetCacheFallbackDirectory(), CacheDirectory))
	{
		mp_Events.f_OnConnectFailed(mc_CacheFailed);
		return;
	}
	NStr::CStr VersionDirectory = fs_VersionDirectory(CacheDirectory, mp_Connection.f_GetSyncManifest(), mp_DebugSuffix);
	mp_ModulePath = VersionDirectory + "/QVTSdkImp.dll";

	// Any manager of an earlier sync is destroyed before the new one is made on the same
	// connection.
	mp_pSyncManager.f_Clear();
	std::uint32_t Answer = CKXC_SyncManager::ESyncResult_Failed;
	try
	{
		mp_pSyncManager = NPtr::fg_MakeUnique<CKXC_SyncManager>(mp_Connection, VersionDirectory, CacheDirectory + "/FileCache",
			CacheDirectory + "/OldExes", CacheDirectory, false);
		// Another process holds the cache's lock: wait for it, within bounds.
		for (std::uint32_t nCalls = 1;; ++nCalls)
		{
			Answer = mp_pSyncManager->f_Sync();
			// f_Sync is repeated only while it answers busy.
			if (Answer != CKXC_SyncManager::ESyncResult_Busy || nCalls >= mc_MaxSyncCalls)
				break;
			Sleep(mc_SyncBusyWait);
		}
	}
	catch (NException::CExceptionBase const &)
	{
		// A throw from the manager's construction or from f_Sync counts as a failed sync and ends
		// in mc_CacheFailed like any other failure.
		Answer = CKXC_SyncManager::ESyncResult_Failed;
	}

	// Up to date loads the existing module at once; the three fetch answers start a download; busy
	// after the last call, failed, and any other answer fail the open.
	switch (Answer)
	{
	case CKXC_SyncManager::ESyncResult_UpToDate:
		mp_Events.f_OnImplementationReady(mp_ModulePath);
		break;
	case CKXC_SyncManager::ESyncResult_FetchExecutable:
	case CKXC_SyncManager::ESyncResult_FetchProgramDiffers:
	case CKXC_SyncManager::ESyncResult_FetchFromStores:
		// The finished callback decides between load and failure; the second callback always
		// answers 1.
		mp_pSyncManager->f_StartDownload([this](CKXC_SyncManager &, std::uint32_t _Code) { fp_OnDownloadFinished(_Code); },
			[](CKXC_SyncManager &, std::uint32_t) -> std::uint32_t { return 1; });
		break;
	default:
		mp_Events.f_OnConnectFailed(mc_CacheFailed);
		break;
	}
}

void CKXSDK_ConnectionLink::fp_OnDownloadFinished(std::uint32_t _Code)
{
	// Only mc_DownloadComplete loads the module at mp_ModulePath; every other code fails with
	// mc_CacheFailed.
	if (_Code == CKXC_SyncManager::mc_DownloadComplete)
		mp_Events.f_OnImplementationReady(mp_ModulePath);
	else
		mp_Events.f_OnConnectFailed(mc_CacheFailed);
}

void CKXSDK_ConnectionLink::f_SelectDatabase()
{
	mp_Connection.f_SelectDatabase(mp_Parameters.m_Database,
		[this](CKXC_ServerConnection &, std::uint32_t _Result, std::uint32_t _Status)
		{
			if (_Result == CKXC_ServerConnection::mc_Result_Success)
				mp_Events.f_OnDatabaseSelected();
			else
				mp_Events.f_OnConnectFailed(CKXC_ServerConnection::EStatus(_Status));
		});
}

CKXSDK_HandOver CKXSDK_ConnectionLink::f_HandOver()
{
	CKXSDK_HandOver HandOver;
	HandOver.m_HostText = mp_Connection.f_GetHost();
	HandOver.m_pSocket = mp_Connection.f_TakeSocket().f_Detach();
	HandOver.m_fDestroySocket = &fs_Destroy<NXRCC::CXRSecureSocket>;
	// The cipher stays owned by its unique pointer until f_DetachSocket has returned, and only
	// then is released into the hand-over.
	auto pCipher = NPtr::fg_MakeUnique<NXRCC::CXRRijndael>();
	mp_Connection.f_DetachSocket(*pCipher);
	HandOver.m_pCipher = pCipher.f_Detach();
	HandOver.m_fDestroyCipher = &fs_Destroy<NXRCC::CXRRijndael>;
	return HandOver;
}

bool CKXSDK_ConnectionLink::f_IsIdle()
{
	return mp_Connection.f_GetState() == CKXC_ServerConnection::mc_State_Idle;
}

void CKXSDK_ConnectionLink::f_Process()
{
	mp_Connection.f_Process();
}

void CKXSDK_ConnectionLink::f_Disconnect()
{
	mp_Connection.f_Disconnect();
}

NStr::CStr CKXSDK_ConnectionLink::f_GetChannelErrors()
{
	return CXRSSL::fs_GetErrorListText(mp_Connection.f_GetCertificateInformation());
}

bool CKXSDK_ConnectionLink::f_ChannelRefused()
{
	return mp_Connection.f_WasChannelRefused();
}

bool CKXSDK_ConnectionLink::f_ChannelTrustError()
{
	// Any nonzero trust-error value counts as a trust error.
	return mp_Connection.f_GetCertificateInformation().m_bTrustError != 0;
}
