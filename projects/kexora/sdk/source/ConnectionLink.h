#pragma once
// The server link a session uses in the library: the server connection connects, negotiates and sets up the
// secure channel, fetches the manifest, and the sync manager brings the version directory up to date from it; the
// module file in that directory is what the session loads. After the module is loaded the connection selects the
// database and gives its socket and keyed cipher up for the login.
#include "projects/kexora/client/shared/source/ServerConnection.h"
#include "projects/kexora/client/shared/source/SyncManager.h"
#include "projects/kexora/sdk/source/ServerLink.h"

#include "dravinkel/function/source/Pointer.h"

class CKXSDK_ConnectionLink final : public ICKXSDK_ServerLink
{
public:
	// _pClock: the clock of the connection's timers (null: the process's; tests pass one they move).
	CKXSDK_ConnectionLink(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events, NDvk::NTime::CClock *_pClock = nullptr);
	~CKXSDK_ConnectionLink() override;

	void f_Start() override;
	void f_SelectDatabase() override;
	CKXSDK_HandOver f_HandOver() override;
	bool f_IsIdle() override;
	void f_Process() override;
	void f_Disconnect() override;
	NDvk::NStr::CStr f_GetChannelErrors() override;
	bool f_ChannelRefused() override;
	bool f_ChannelTrustError() override;

	// The factory the library registers.
	static ICKXSDK_ServerLink *fs_Create(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events);

	// The version directory of a manifest below a cache directory: "VersionsSDK", then the version's eight
	// hexadecimal digits, its digest's 32, "Win32", "x64" and the debug suffix, joined by points.
	static NDvk::NStr::CStr fs_VersionDirectory(NDvk::NStr::CStr const &_CacheDirectory, CKXC_SyncManifest const &_Manifest,
		NDvk::NStr::CStr const &_DebugSuffix);

private:
	void fp_OnNegotiated(std::uint32_t _Result, std::uint32_t _Status);
	void fp_OnManifest(std::uint32_t _Result, std::uint32_t _Status);
	void fp_SyncAndLoad();
	void fp_OnDownloadFinished(std::uint32_t _Code);

	CKXSDK_LinkParameters mp_Parameters;
	ICKXSDK_LinkEvents &mp_Events;
	NDvk::NStr::CStr mp_DebugSuffix;
	CKXC_ServerConnection mp_Connection;
	NDvk::NPtr::TCUniquePointer<CKXC_SyncManager> mp_pSyncManager;
	NDvk::NStr::CStr mp_ModulePath;
};
