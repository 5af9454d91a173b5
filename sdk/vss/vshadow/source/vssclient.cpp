#include "sdk/vss/vshadow/source/vssclient.h"

#include "sdk/vss/vshadow/source/vss_requester_standin.h"

#include <atomic>

namespace
{
	std::atomic<CVssRequesterApi const *> g_pRequesterApiForTest{nullptr};
	std::atomic<bool> g_bStandInServing{false};

	CVssRequesterApi const &fg_SystemApi()
	{
		// The library is loaded and its exports bound once per process. A missing library or
		// export leaves the pointer null.
		static CVssRequesterApi const s_Api = []
		{
			CVssRequesterApi Api;
			if (HMODULE hModule = LoadLibraryW(L"vssapi.dll"))
			{
				VssBindExport(hModule, "CreateVssBackupComponentsInternal", Api.m_pCreateBackupComponents);
				VssBindExport(hModule, "VssFreeSnapshotPropertiesInternal", Api.m_pFreeSnapshotProperties);
			}
			return Api;
		}();
		return s_Api;
	}

	// Whether an object is the stand-in's (its snapshot properties are freed by the stand-in).
	bool fg_IsStandInObject(IVssBackupComponents *_pObject)
	{
		CComPtrVss<IVssRequesterStandIn> pStandIn;
		// The pointer check also rejects a QueryInterface that succeeds but returns null.
		return _pObject && SUCCEEDED(_pObject->QueryInterface(IID_IVssRequesterStandIn, reinterpret_cast<void **>(&pStandIn.p))) && pStandIn;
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
	HRESULT Result = Api.m_pCreateBackupComponents ? Api.m_pCreateBackupComponents(o_ppBackup) : VssHResultFromWin32(ERROR_PROC_NOT_FOUND);
	if (Result == E_NOTIMPL || !Api.m_pCreateBackupComponents || !Api.m_pFreeSnapshotProperties)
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

void VssFreeSnapshotPropertiesFor(bool _bStandIn, VSS_SNAPSHOT_PROP *_pProperties)
{
	// The flag must match the source of the block, since each side frees its own strings.
	if (_bStandIn)
		VssFreeStandInSnapshotProperties(_pProperties);
	else if (CVssRequesterApi const *pTest = g_pRequesterApiForTest.load(); pTest && pTest->m_pFreeSnapshotProperties)
		pTest->m_pFreeSnapshotProperties(_pProperties);
	else if (auto pFree = fg_SystemApi().m_pFreeSnapshotProperties)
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
		// Both outputs are freed before the result is checked, so a throw leaks neither.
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

VssClient::VssClient() = default;

VssClient::~VssClient()
{
	// Released before CoUninitialize, because a COM object must be released while COM is still set
	// up on the thread.
	m_pVssObject.Release();
	if (m_bCoInitializeCalled)
		CoUninitialize();
}

void VssClient::Initialize(DWORD, std::wstring const &)
{
	CheckCom(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
	// Set only after success, so a throwing CoInitializeEx is never matched by CoUninitialize.
	m_bCoInitializeCalled = true;
	LONG const AuthenticationServicesChosenByCom = -1;
	CheckCom(CoInitializeSecurity(nullptr, AuthenticationServicesChosenByCom, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
		RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_DYNAMIC_CLOAKING, nullptr));
}

void VssClient::CreateBackupComponent(std::wstring const &_Document)
{
	m_pVssObject.Release();
	CheckCom(VssCreateBackupComponents(&m_pVssObject.p));
	// Recorded right after creation. It decides which free function later property blocks go to.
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
	// Selects components, includes bootable system state, asks for a full backup, and turns
	// partial-file support off.
	CheckCom(m_pVssObject->SetBackupState(true, true, VSS_BT_FULL, false));
}

void VssClient::WaitAndCheckForAsyncOperation(IVssAsync *_pAsync)
{
	CheckCom(_pAsync->Wait(INFINITE));
	HRESULT Returned = S_OK;
	// Wait's result says only that waiting worked. The operation's own outcome comes through
	// QueryStatus and is checked separately.
	CheckCom(_pAsync->QueryStatus(&Returned, nullptr));
	CheckCom(Returned);
}

void VssClient::fp_StartAndWait(HRESULT (STDMETHODCALLTYPE IVssBackupComponents::*_pStart)(IVssAsync **))
{
	CComPtrVss<IVssAsync> pAsync;
	CheckCom((m_pVssObject.p->*_pStart)(&pAsync.p));
	WaitAndCheckForAsyncOperation(pAsync.p);
}

bool VssClient::IsStandIn() const
{
	return m_bStandIn && m_pVssObject;
}

void VssClient::SetSnapshotScope(std::wstring const &_Path)
{
	m_snapshotScope = _Path;
}

