#include "sdk/vss/vshadow/source/util.h"

#include "sdk/vss/vshadow/source/vssclient.h"

#include <objbase.h>
#include <strsafe.h>
#include <vsbackup.h>

#include <atomic>

HRESULT VssHResultFromWin32(LONG _Error)
{
	if (_Error <= 0)
		return HRESULT(_Error);
	return HRESULT((ULONG(_Error) & 0xFFFF) | 0x80070000);
}

void CheckCom(HRESULT _Result)
{
	if (_Result < 0)
		throw _Result;
}

void CheckWin32(BOOL _bResult)
{
	if (_bResult)
		return;
	DWORD Error = GetLastError();
	if (Error != 0)
		throw VssHResultFromWin32(LONG(Error));
}

void CheckWin32Error(DWORD _Error)
{
	if (_Error != 0)
		throw VssHResultFromWin32(LONG(_Error));
}

WString2Buffer::WString2Buffer(std::wstring &_String)
	: m_String(_String)
	, m_Buffer(_String.size() + 1, L'\0')
{
	std::copy(_String.begin(), _String.end(), m_Buffer.begin());
}

WString2Buffer::~WString2Buffer()
{
	m_String.assign(m_Buffer.data());
}

std::wstring Guid2WString(GUID const &_Guid)
{
	std::wstring Text(100, L'\0');
	{
		WString2Buffer Buffer(Text);
		CheckCom(StringCchPrintfW(Buffer, 100, L"{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}", _Guid.Data1, _Guid.Data2, _Guid.Data3,
			_Guid.Data4[0], _Guid.Data4[1], _Guid.Data4[2], _Guid.Data4[3], _Guid.Data4[4], _Guid.Data4[5], _Guid.Data4[6], _Guid.Data4[7]));
	}
	return Text;
}

GUID &WString2Guid(std::wstring const &_Text)
{
	static GUID s_Result;
	if (FAILED(CLSIDFromString(const_cast<wchar_t *>(_Text.c_str()), &s_Result)))
		throw HRESULT(E_INVALIDARG);
	return s_Result;
}

std::wstring BSTR2WString(wchar_t const *_pText)
{
	return _pText ? std::wstring(_pText) : std::wstring();
}

std::wstring EnsureTrailingBackslash(std::wstring const &_Path)
{
	if (!_Path.empty() && _Path.back() == L'\\')
		return _Path;
	return _Path + L'\\';
}

namespace
{
	wchar_t fg_FoldCase(wchar_t _Char)
	{
		return (_Char >= L'A' && _Char <= L'Z') ? wchar_t(_Char - L'A' + L'a') : _Char;
	}

	bool fg_StartsWithNoCase(std::wstring const &_Text, wchar_t const *_pPrefix)
	{
		std::wstring Prefix(_pPrefix);
		return _Text.size() >= Prefix.size() && EqualsNoCase(_Text.substr(0, Prefix.size()), Prefix);
	}

	// Some systems refuse "\\?\X:\" as a mount point but take "X:\": the plain form of a drive root.
	std::wstring fg_PlainDriveRoot(std::wstring const &_Root)
	{
		if (_Root.size() == 7 && _Root.compare(0, 4, L"\\\\?\\") == 0 && _Root[5] == L':' && _Root[6] == L'\\')
			return _Root.substr(4);
		return _Root;
	}

	std::atomic<CVssClusterApi const *> g_pClusterApiForTest{nullptr};

	CVssClusterApi fg_BindClusterApi()
	{
		CVssClusterApi Api;
		// Bound at run time: a static import would stop the program from loading where the library lacks them.
		HMODULE hModule = LoadLibraryW(L"resutils.dll");
		if (!hModule)
			return Api;
		Api.m_pIsPathOnSharedVolume = reinterpret_cast<decltype(Api.m_pIsPathOnSharedVolume)>(
			reinterpret_cast<void *>(GetProcAddress(hModule, "ClusterIsPathOnSharedVolume")));
		Api.m_pGetVolumePathName = reinterpret_cast<decltype(Api.m_pGetVolumePathName)>(
			reinterpret_cast<void *>(GetProcAddress(hModule, "ClusterGetVolumePathName")));
		Api.m_pGetVolumeNameForVolumeMountPoint = reinterpret_cast<decltype(Api.m_pGetVolumeNameForVolumeMountPoint)>(
			reinterpret_cast<void *>(GetProcAddress(hModule, "ClusterGetVolumeNameForVolumeMountPoint")));
		Api.m_pPrepareSharedVolumeForBackup = reinterpret_cast<decltype(Api.m_pPrepareSharedVolumeForBackup)>(
			reinterpret_cast<void *>(GetProcAddress(hModule, "ClusterPrepareSharedVolumeForBackup")));
		return Api;
	}
}

bool EqualsNoCase(std::wstring const &_Left, std::wstring const &_Right)
{
	if (_Left.size() != _Right.size())
		return false;
	for (size_t i = 0; i < _Left.size(); ++i)
	{
		if (fg_FoldCase(_Left[i]) != fg_FoldCase(_Right[i]))
			return false;
	}
	return true;
}

bool ContainsNoCase(std::vector<std::wstring> const &_List, std::wstring const &_Text)
{
	for (auto const &Entry : _List)
	{
		if (EqualsNoCase(Entry, _Text))
			return true;
	}
	return false;
}

bool IsNetworkSharePath(std::wstring const &_Path)
{
	if (fg_StartsWithNoCase(_Path, L"\\\\?\\UNC\\"))
		return true;
	if (fg_StartsWithNoCase(_Path, L"\\\\?\\"))
		return false;
	return fg_StartsWithNoCase(_Path, L"\\\\");
}

CVssClusterApi const &VssGetClusterApi()
{
	if (CVssClusterApi const *pTest = g_pClusterApiForTest.load())
		return *pTest;
	static CVssClusterApi const s_Api = fg_BindClusterApi();
	return s_Api;
}

void VssSetClusterApiForTest(CVssClusterApi const *_pApi)
{
	g_pClusterApiForTest.store(_pApi);
}

bool VssClusterIsPathOnSharedVolume(std::wstring const &_Path)
{
	auto const &Api = VssGetClusterApi();
	return Api.m_pIsPathOnSharedVolume && Api.m_pIsPathOnSharedVolume(_Path.c_str());
}

std::wstring VssClusterGetVolumeNameForVolumeMountPoint(std::wstring const &_MountPoint)
{
	std::wstring Name(MAX_PATH, L'\0');
	auto const &Api = VssGetClusterApi();
	if (Api.m_pGetVolumeNameForVolumeMountPoint)
	{
		WString2Buffer Buffer(Name);
		if (!Api.m_pGetVolumeNameForVolumeMountPoint(_MountPoint.c_str(), Buffer, MAX_PATH))
			static_cast<wchar_t *>(Buffer)[0] = L'\0';
	}
	else
		Name.clear();
	return Name;
}

std::wstring GetUniqueVolumeNameForPath(std::wstring const &_Path)
{
	std::wstring Path = EnsureTrailingBackslash(_Path);
	std::wstring Root(MAX_PATH, L'\0');
	std::wstring Name(MAX_PATH, L'\0');

	if (IsNetworkSharePath(Path))
	{
		CComPtrVss<IVssBackupComponents> pBackup;
		CheckCom(VssCreateBackupComponents(&pBackup.p));
		CComPtrVss<IVssBackupComponentsEx4> pBackupEx4;
		CheckCom(pBackup->QueryInterface(IID_IVssBackupComponentsEx4, reinterpret_cast<void **>(&pBackupEx4.p)));
		VSS_PWSZ pRoot = nullptr;
		VSS_PWSZ pPrefix = nullptr;
		HRESULT Result = pBackupEx4->GetRootAndLogicalPrefixPaths(const_cast<wchar_t *>(Path.c_str()), &pRoot, &pPrefix, FALSE);
		if (SUCCEEDED(Result))
			Name = BSTR2WString(pRoot);
		CoTaskMemFree(pRoot);
		CoTaskMemFree(pPrefix);
		CheckCom(Result);
		return Name;
	}

	if (VssClusterIsPathOnSharedVolume(Path))
	{
		auto const &Api = VssGetClusterApi();
		DWORD RootLength = MAX_PATH;
		DWORD NameLength = MAX_PATH;
		if (!Api.m_pPrepareSharedVolumeForBackup)
			throw VssHResultFromWin32(ERROR_PROC_NOT_FOUND);
		WString2Buffer RootBuffer(Root);
		WString2Buffer NameBuffer(Name);
		CheckWin32Error(Api.m_pPrepareSharedVolumeForBackup(Path.c_str(), RootBuffer, &RootLength, NameBuffer, &NameLength));
	}
	else
	{
		{
			WString2Buffer RootBuffer(Root);
			CheckWin32(GetVolumePathNameW(Path.c_str(), RootBuffer, MAX_PATH));
		}
		WString2Buffer NameBuffer(Name);
		CheckWin32(GetVolumeNameForVolumeMountPointW(fg_PlainDriveRoot(Root).c_str(), NameBuffer, MAX_PATH));
	}
	return std::wstring(Name.c_str());
}

bool GetUniqueVolumeNameForPathNoThrow(std::wstring const &_Path, std::wstring &o_Name)
{
	std::wstring Path = EnsureTrailingBackslash(_Path);
	std::wstring Root(MAX_PATH, L'\0');
	std::wstring Name(MAX_PATH, L'\0');

	if (!VssClusterIsPathOnSharedVolume(Path))
	{
		{
			WString2Buffer RootBuffer(Root);
			if (!GetVolumePathNameW(Path.c_str(), RootBuffer, MAX_PATH))
				return false;
		}
		{
			WString2Buffer NameBuffer(Name);
			if (!GetVolumeNameForVolumeMountPointW(fg_PlainDriveRoot(Root).c_str(), NameBuffer, MAX_PATH))
				return false;
		}
		o_Name = Name;
		return true;
	}

	auto const &Api = VssGetClusterApi();
	{
		WString2Buffer RootBuffer(Root);
		if (Api.m_pGetVolumePathName && Api.m_pGetVolumePathName(Path.c_str(), RootBuffer, MAX_PATH))
			return false;
	}
	o_Name.clear();
	return true;
}
