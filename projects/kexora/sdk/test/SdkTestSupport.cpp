#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace
{
	std::wstring g_Variant = L"normal";
	std::atomic<std::uint32_t> g_FailStatus{0};
	std::string g_ChannelErrors;

	// Keeps only the low byte of each wide character, so the path passes unchanged only when every
	// character fits in one byte.
	std::string fs_Narrow(std::wstring const &_Text)
	{
		std::string Result;
		for (wchar_t Char : _Text)
			Result += char(Char);
		return Result;
	}
}

std::wstring fg_StandInPath(wchar_t const *_pVariant)
{
	return fg_TestDirectory() + L"\\standin\\" + _pVariant + L"\\QVTSdkImp.dll";
}

CStandInState *fg_StandInState(wchar_t const *_pVariant, HMODULE *o_phModule)
{
	// The module is never freed here, so the returned state pointer stays valid for the rest of
	// the process.
	HMODULE hModule = LoadLibraryW(fg_StandInPath(_pVariant).c_str());
	if (o_phModule)
		*o_phModule = hModule;
	if (!hModule)
		return nullptr;
	// A variant without the export gives a null state rather than failing the load.
	auto fGetState = reinterpret_cast<CStandInState *(*)()>(reinterpret_cast<void *>(GetProcAddress(hModule, "StandIn_GetState")));
	return fGetState ? fGetState() : nullptr;
}

// The channel errors are copied now, so a later fs_Use changes only links created after it.
CLocalModuleLink::CLocalModuleLink(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events, NDvk::NStr::CStr _ModulePath)
	: mp_Server(_Parameters.m_Server), mp_Events(_Events), mp_ModulePath(std::move(_ModulePath)), mp_ChannelErrors(g_ChannelErrors.c_str())
{
}

void CLocalModuleLink::f_Start()
{
	// A nonzero status reports a failed connect and never announces the module.
	if (std::uint32_t Status = g_FailStatus.load())
	{
		mp_Events.f_OnConnectFailed(CKXC_ServerConnection::EStatus(Status));
		return;
	}
	mp_Events.f_OnImplementationReady(mp_ModulePath);
}

void CLocalModuleLink::f_SelectDatabase()
{
	mp_Events.f_OnDatabaseSelected();
}

CKXSDK_HandOver CLocalModuleLink::f_HandOver()
{
	mp_bIdle = true;
	CKXSDK_HandOver HandOver;
	HandOver.m_HostText = mp_Server;
	return HandOver;
}

bool CLocalModuleLink::f_IsIdle()
{
	return mp_bIdle;
}

void CLocalModuleLink::fs_Use(wchar_t const *_pVariant, std::uint32_t _FailStatus, char const *_pChannelErrors)
{
	g_Variant = _pVariant;
	g_FailStatus = _FailStatus;
	g_ChannelErrors = _pChannelErrors;
	fg_SetServerLinkFactory(&fs_Create);
}

ICKXSDK_ServerLink *CLocalModuleLink::fs_Create(CKXSDK_LinkParameters const &_Parameters, ICKXSDK_LinkEvents &_Events)
{
	return new CLocalModuleLink(_Parameters, _Events, NDvk::NStr::CStr(fs_Narrow(fg_StandInPath(g_Variant.c_str())).c_str()));
}

CScratchSdkDirectories::~CScratchSdkDirectories()
{
	// The error_code overload keeps the destructor from throwing when a directory cannot be
	// removed.
	std::error_code Error;
	for (std::wstring const &Directory : mp_Directories)
		std::filesystem::remove_all(Directory, Error);
}

std::wstring CScratchSdkDirectories::f_New()
{
	// For example, prefix L"sdk_", process 1234 and a third call give L"sdk_1234_2"; the removal
	// first clears a leftover directory of that name.
	std::wstring Directory = fg_TestDirectory() + L"\\" + mp_Prefix + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(mp_Directories.size());
	std::error_code Error;
	std::filesystem::remove_all(Directory, Error);
	std::filesystem::create_directory(Directory);
	mp_Directories.push_back(Directory);
	return Directory;
}
