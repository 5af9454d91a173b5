#include "sdk/vss/vshadow/source/vssclient.h"

#include "sdk/vss/vshadow/source/vss_requester_standin.h"

#include <atomic>

namespace
{
	std::atomic<CVssRequesterApi const *> g_pRequesterApiForTest{nullptr};
	std::atomic<bool> g_bStandInServing{false};

	struct CSystemRequesterApi
	{
		HRESULT(WINAPI *m_pCreate)(IVssBackupComponents **) = nullptr;
		void(WINAPI *m_pFree)(VSS_SNAPSHOT_PROP *) = nullptr;
	};

	CSystemRequesterApi const &fg_SystemApi()
	{
		static CSystemRequesterApi const s_Api = []
		{
			CSystemRequesterApi Api;
			if (HMODULE hModule = LoadLibraryW(L"vssapi.dll"))
			{
				Api.m_pCreate = reinterpret_cast<decltype(Api.m_pCreate)>(
					reinterpret_cast<void *>(GetProcAddress(hModule, "CreateVssBackupComponentsInternal")));
				Api.m_pFree = reinterpret_cast<decltype(Api.m_pFree)>(
					reinterpret_cast<void *>(GetProcAddress(hModule, "VssFreeSnapshotPropertiesInternal")));
			}
			return Api;
		}();
		return s_Api;
	}

	// Whether an object is the stand-in's (its snapshot properties are freed by the stand-in).
	bool fg_IsStandInObject(IVssBackupComponents *_pObject)
	{
		if (!_pObject)
			return false;
		IVssRequesterStandIn *pStandIn = nullptr;
		if (FAILED(_pObject->QueryInterface(IID_IVssRequesterStandIn, reinterpret_cast<void **>(&pStandIn))) || !pStandIn)
			return false;
		pStandIn->Release();
		return true;
	}
}

void VssSetRequesterApiForTest(CVssRequesterApi const *_pApi)
{
	g_pRequesterApiForTest.store(_pApi);
}

bool VssIsStandInServing()
{
	return g_bStandInServing.load();
}

HRESULT VssCreateBackupComponents(IVssBackupComponents **o_ppBackup)
{
	*o_ppBackup = nullptr;
	if (CVssRequesterApi const *pTest = g_pRequesterApiForTest.load())
		return pTest->m_pCreateBackupComponents(o_ppBackup);
	if (g_bStandInServing.load())
		return VssCreateStandInBackupComponents(o_ppBackup);

	auto const &Api = fg_SystemApi();
	HRESULT Result = Api.m_pCreate ? Api.m_pCreate(o_ppBackup) : VssHResultFromWin32(ERROR_PROC_NOT_FOUND);
	if (Result == E_NOTIMPL || !Api.m_pCreate || !Api.m_pFree)
	{
		if (SUCCEEDED(Result) && *o_ppBackup)
		{
			(*o_ppBackup)->Release();
			*o_ppBackup = nullptr;
			Result = VssHResultFromWin32(ERROR_PROC_NOT_FOUND);
		}
		g_bStandInServing.store(true);
	}
	return Result;
}

VssClient::VssClient() = default;

VssClient::~VssClient()
{
	m_pVssObject.Release();
	if (m_bCoInitializeCalled)
		CoUninitialize();
}

void VssClient::Initialize(DWORD _Context, std::wstring const &_Document)
{
	CheckCom(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
	m_bCoInitializeCalled = true;
	CheckCom(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
		EOAC_DYNAMIC_CLOAKING, nullptr));
	m_dwContext = 0;
}

void VssClient::CreateBackupComponent(std::wstring const &_Document)
{
	m_pVssObject.Release();
	CheckCom(VssCreateBackupComponents(&m_pVssObject.p));
	m_bStandIn = fg_IsStandInObject(m_pVssObject.p);
	if (_Document.empty())
		CheckCom(m_pVssObject->InitializeForBackup(nullptr));
	else
	{
		BSTR Document = SysAllocString(_Document.c_str());
		HRESULT Result = m_pVssObject->InitializeForBackup(Document);
		SysFreeString(Document);
		CheckCom(Result);
	}
	CheckCom(m_pVssObject->SetBackupState(true, true, VSS_BT_FULL, false));
}

void VssClient::WaitAndCheckForAsyncOperation(IVssAsync *_pAsync)
{
	CheckCom(_pAsync->Wait(INFINITE));
	HRESULT Returned = S_OK;
	CheckCom(_pAsync->QueryStatus(&Returned, nullptr));
	CheckCom(Returned);
}

bool VssClient::IsStandIn() const
{
	return m_bStandIn && m_pVssObject;
}

void VssClient::SetSnapshotScope(std::wstring const &_Path)
{
	m_snapshotScope = _Path;
}

void VssFreeSnapshotPropertiesFor(bool _bStandIn, VSS_SNAPSHOT_PROP *_pProperties)
{
	if (_bStandIn)
		VssFreeStandInSnapshotProperties(_pProperties);
	else if (CVssRequesterApi const *pTest = g_pRequesterApiForTest.load(); pTest && pTest->m_pFreeSnapshotProperties)
		pTest->m_pFreeSnapshotProperties(_pProperties);
	else if (auto pFree = fg_SystemApi().m_pFree)
		pFree(_pProperties);
}

namespace
{
	// A network share is named by the service: the root of the share as GetRootAndLogicalPrefixPaths gives it.
	std::wstring fg_ShareRootName(std::wstring const &_Path)
	{
		CComPtrVss<IVssBackupComponents> pBackup;
		CheckCom(VssCreateBackupComponents(&pBackup.p));
		CComPtrVss<IVssBackupComponentsEx4> pBackupEx4;
		CheckCom(pBackup->QueryInterface(IID_IVssBackupComponentsEx4, reinterpret_cast<void **>(&pBackupEx4.p)));
		VSS_PWSZ pRoot = nullptr;
		VSS_PWSZ pPrefix = nullptr;
		HRESULT Result = pBackupEx4->GetRootAndLogicalPrefixPaths(const_cast<wchar_t *>(_Path.c_str()), &pRoot, &pPrefix, FALSE);
		std::wstring Name = SUCCEEDED(Result) ? BSTR2WString(pRoot) : std::wstring();
		CoTaskMemFree(pRoot);
		CoTaskMemFree(pPrefix);
		CheckCom(Result);
		return Name;
	}
}

std::wstring GetUniqueVolumeNameForPath(std::wstring const &_Path)
{
	std::wstring Path = EnsureTrailingBackslash(_Path);
	if (IsNetworkSharePath(Path))
		return fg_ShareRootName(Path);
	return GetUniqueVolumeNameForLocalPath(Path);
}
