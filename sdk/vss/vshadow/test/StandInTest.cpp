/*
 * Tests snapshots taken with a snapshot scope: the device holds the scope's files as they were
 * when taken, exposure places them at a chosen path, and deleting the set or releasing the backup
 * object removes what was made. SetUp builds a scope in the temp folder with a.txt and Sub\b.txt
 * and finds its volume and its path below the volume root; TearDown deletes them again. The last
 * test checks which interfaces the object from VssCreateStandInBackupComponents answers for and
 * how its one reference count moves.
 */
#include "sdk/vss/vshadow/test/VssTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NVssTest;

namespace
{
	void fg_Write(std::wstring const &_Path, std::string const &_Bytes)
	{
		// CREATE_ALWAYS replaces an existing file, which lets a test overwrite a.txt after the
		// snapshot.
		HANDLE hFile = CreateFileW(_Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
		ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
		DWORD Written = 0;
		WriteFile(hFile, _Bytes.data(), DWORD(_Bytes.size()), &Written, nullptr);
		CloseHandle(hFile);
	}
	std::string fg_Read(std::wstring const &_Path)
	{
		HANDLE hFile = CreateFileW(_Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
		if (hFile == INVALID_HANDLE_VALUE)
			return "<missing>";
		char Buffer[256];
		DWORD Read = 0;
		// Reads at most 256 bytes, enough for the short test contents; a file that cannot be
		// opened reads as <missing> so a failed comparison shows it.
		ReadFile(hFile, Buffer, sizeof(Buffer), &Read, nullptr);
		CloseHandle(hFile);
		return std::string(Buffer, Read);
	}

	class VssStandIn : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			m_Scope = std::wstring(Temp) + L"VssStandInScope" + std::to_wstring(GetCurrentProcessId());
			ASSERT_TRUE(CreateDirectoryW(m_Scope.c_str(), nullptr));
			ASSERT_TRUE(CreateDirectoryW((m_Scope + L"\\Sub").c_str(), nullptr));
			fg_Write(m_Scope + L"\\a.txt", "first");
			fg_Write(m_Scope + L"\\Sub\\b.txt", "second");
			m_Volume = GetUniqueVolumeNameForPath(m_Scope);
			std::wstring Root(MAX_PATH, L'\0');
			GetVolumePathNameW(m_Scope.c_str(), &Root[0], MAX_PATH);
			m_Below = m_Scope.substr(wcslen(Root.c_str()));
		}
		void TearDown() override
		{
			// Files go first because RemoveDirectoryW removes only empty directories.
			DeleteFileW((m_Scope + L"\\Sub\\b.txt").c_str());
			RemoveDirectoryW((m_Scope + L"\\Sub").c_str());
			DeleteFileW((m_Scope + L"\\a.txt").c_str());
			RemoveDirectoryW(m_Scope.c_str());
		}
		std::wstring f_Snapshot(VssClient &_Client)
		{
			_Client.CreateBackupComponent(L"");
			_Client.SetSnapshotScope(m_Scope);
			_Client.CreateSnapshotSet({m_Volume}, L"", {}, {});
			auto Devices = _Client.GetSnapshotDevices(_Client.m_latestSnapshotSetID);
			// Anything other than exactly one device gives an empty string, which the tests assert
			// against.
			return Devices.size() == 1 ? Devices[0] : L"";
		}

		std::wstring m_Scope;
		std::wstring m_Volume;
		std::wstring m_Below;
	};
}

TEST_F(VssStandIn, DeviceHoldsTheScopeAsTakenUntilTheSetIsDeleted)
{
	CTestRequester Requester({});
	VssClient Client;
	std::wstring Device = f_Snapshot(Client);
	ASSERT_FALSE(Device.empty());
	EXPECT_TRUE(Client.IsStandIn());

	// The device is laid out like the volume: the scope at its place below the root.
	fg_Write(m_Scope + L"\\a.txt", "changed");
	EXPECT_EQ("first", fg_Read(Device + L"\\" + m_Below + L"\\a.txt"));
	EXPECT_EQ("second", fg_Read(Device + L"\\" + m_Below + L"\\Sub\\b.txt"));
	EXPECT_EQ("changed", fg_Read(m_Scope + L"\\a.txt"));

	// A second snapshot of the same scope does not copy the first one's directory.
	VssClient Second;
	std::wstring SecondDevice = f_Snapshot(Second);
	// The second snapshot's image of the scope holds only a.txt and Sub, so nothing of the first
	// snapshot lies inside the scope.
	EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"Sub"}), fg_ListDirectory(SecondDevice + L"\\" + m_Below));
	// Releasing the second object ends its snapshots before the first set is deleted.
	Second.m_pVssObject.Release();

	Client.DeleteSnapshotSet(Client.m_latestSnapshotSetID);
	EXPECT_TRUE(Client.GetSnapshotDevices(Client.m_latestSnapshotSetID).empty());
	// Deleting the set leaves the scope's own files in place.
	EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"Sub"}), fg_ListDirectory(m_Scope));
	HRESULT Code = S_OK;
	try
	{
		Client.DeleteSnapshotSet(Client.m_latestSnapshotSetID);
	}
	catch (HRESULT _Code)
	{
		Code = _Code;
	}
	// A set already deleted is reported as VSS_E_OBJECT_NOT_FOUND.
	EXPECT_EQ(HRESULT(VSS_E_OBJECT_NOT_FOUND), Code);
}

TEST_F(VssStandIn, ExposureAndReleaseLeaveNothingBehind)
{
	CTestRequester Requester({});
	VssClient Client;
	ASSERT_FALSE(f_Snapshot(Client).empty());
	Client.ExposeSnapshotSetLocally(Client.m_latestSnapshotSetID, m_Scope + L"\\Exposed");
	EXPECT_EQ("first", fg_Read(m_Scope + L"\\Exposed\\" + m_Below + L"\\a.txt"));
	EXPECT_TRUE(VssIsStandInExposure(m_Scope + L"\\Exposed"));
	EXPECT_FALSE(VssIsStandInExposure(m_Scope + L"\\Sub"));
	// Once exposed, the device reported for the set is the exposure path in long-path form.
	EXPECT_EQ(gc_LongPathPrefix + m_Scope + L"\\Exposed", Client.GetSnapshotDevices(Client.m_latestSnapshotSetID).at(0));

	// Snapshots of a backup end with the object that made them.
	Client.m_pVssObject.Release();
	// Only a.txt and Sub remain, so releasing the object also removed the Exposed directory.
	EXPECT_EQ((std::vector<std::wstring>{L"a.txt", L"Sub"}), fg_ListDirectory(m_Scope));
}

TEST(VssStandInObject, AnswersForItsInterfacesWithOneCount)
{
	IVssBackupComponents *pBackup = nullptr;
	ASSERT_EQ(S_OK, VssCreateStandInBackupComponents(&pBackup));
	struct
	{
		char const *m_pCase;
		IID const &m_Iid;
		bool m_bOffered;
	} const Cases[] = {
		{"IUnknown", IID_IUnknown, true},
		{"backup components", IID_IVssBackupComponents, true},
		{"stand-in", IID_IVssRequesterStandIn, true},
		{"async", IID_IVssAsync, false},
		{"backup components Ex4", IID_IVssBackupComponentsEx4, false},
	};
	for (auto const &Case : Cases)
	{
		// pObject starts non-null, so the check below shows that a refused interface sets it to
		// nullptr.
		void *pObject = pBackup;
		EXPECT_EQ(Case.m_bOffered ? S_OK : E_NOINTERFACE, pBackup->QueryInterface(Case.m_Iid, &pObject)) << Case.m_pCase;
		EXPECT_EQ(Case.m_bOffered, pObject != nullptr) << Case.m_pCase;
		if (pObject)
			static_cast<IUnknown *>(pObject)->Release();
	}
	// IUnknown is the backup components interface itself.
	void *pUnknown = nullptr;
	ASSERT_EQ(S_OK, pBackup->QueryInterface(IID_IUnknown, &pUnknown));
	EXPECT_EQ(static_cast<void *>(pBackup), pUnknown);
	pBackup->Release();

	// One count serves both interfaces: the object lives until the last reference through either is released.
	IVssRequesterStandIn *pStandIn = nullptr;
	ASSERT_EQ(S_OK, pBackup->QueryInterface(IID_IVssRequesterStandIn, reinterpret_cast<void **>(&pStandIn)));
	ASSERT_NE(nullptr, pStandIn);
	EXPECT_NE(static_cast<void *>(pStandIn), static_cast<void *>(pBackup));
	// Counts: 1 from creation, 2 after the QueryInterface, 3 after this AddRef; releasing through
	// either pointer lowers the same count.
	EXPECT_EQ(3u, pStandIn->AddRef());
	EXPECT_EQ(2u, pBackup->Release());
	EXPECT_EQ(1u, pStandIn->Release());
	// At count 1 the object still answers through pStandIn, here refusing a volume path with
	// E_INVALIDARG.
	EXPECT_EQ(HRESULT(E_INVALIDARG), pStandIn->SetSnapshotScope(L"\\\\?\\Volume{0}\\", L""));
	EXPECT_EQ(0u, pStandIn->Release());
}
