#pragma once
// Test support: where the built modules lie, the stand-in module's state, and a server link that takes a local
// module path in place of a server (the cache's download is not under test here).
#include "projects/kexora/sdk/source/ServerLink.h"
#include "projects/kexora/sdk/source/Session.h"
#include "projects/kexora/sdk/test/TestDirectory.h"
#include "projects/kexora/sdk/test/standin/StandInState.h"

#include <windows.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

// The stand-in module of a variant ("normal", "noentry", "nullentry", "nofree").
std::wstring fg_StandInPath(wchar_t const *_pVariant);
// Loads (and keeps loaded) a stand-in variant and returns its state.
CStandInState *fg_StandInState(wchar_t const *_pVariant, HMODULE *o_phModule = nullptr);

// A hand-shake with code under test: its first call of f_HoldIfFirst says it is there (m_Reached) and waits until
// the test lets it go on (m_Released); later calls pass at once.
struct CFirstCallHold
{
	std::atomic<int> m_nCalls{0};
	std::promise<void> m_Reached;
	std::promise<void> m_Released;

	void f_HoldIfFirst()
	{
		if (m_nCalls++ != 0)
			return;
		m_Reached.set_value();
		m_Released.get_future().wait();
	}
};

// Empty SDK directories under the test directory, one for each call, removed again when the object ends.
class CScratchSdkDirectories
{
public:
	explicit CScratchSdkDirectories(wchar_t const *_pPrefix) : mp_Prefix(_pPrefix) {}
	~CScratchSdkDirectories();
	std::wstring f_New();

private:
	std::wstring mp_Prefix;
	std::vector<std::wstring> mp_Directories;
};

// Serves every session the module at a local path: "connecting" succeeds at once, the database is selected at
// once and nothing is handed over but the host text.
class CLocalModuleLink : public ICKXSDK_ServerLink
{
public:
	CLocalModuleLink(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events, NDvk::NStr::CStr _ModulePath);
	void f_Start() override;
	void f_SelectDatabase() override;
	CKXSDK_HandOver f_HandOver() override;
	bool f_IsIdle() override;
	void f_Process() override {}
	void f_Disconnect() override { mp_bIdle = true; }
	NDvk::NStr::CStr f_GetChannelErrors() override { return mp_ChannelErrors; }
	bool f_ChannelRefused() override { return false; }
	bool f_ChannelTrustError() override { return false; }

	// The module every local link serves, and a status that f_Start fails with instead (0: none).
	static void fs_Use(wchar_t const *_pVariant, std::uint32_t _FailStatus = 0, char const *_pChannelErrors = "");
	static ICKXSDK_ServerLink *fs_Create(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events);

private:
	NDvk::NStr::CStr mp_Server;
	ICKXSDK_LinkEvents &mp_Events;
	NDvk::NStr::CStr mp_ModulePath;
	NDvk::NStr::CStr mp_ChannelErrors;
	bool mp_bIdle = false;
};
