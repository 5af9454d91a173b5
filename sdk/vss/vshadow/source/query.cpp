/*
 * Reads the snapshots the service knows through a single enumerator. fg_ForEachSnapshot fetches
 * one property block at a time, hands it to a callback that filters by snapshot set, and frees it
 * before fetching the next. Collecting a set's device names, a bare walk of the snapshots, and
 * exposing a set's snapshot at a local path are all built on that walk.
 */
#include "sdk/vss/vshadow/source/vssclient.h"

namespace
{
	// A snapshot property block fetched from an enumerator, freed when it goes out of scope.
	class CSnapshotProperties
	{
	public:
		explicit CSnapshotProperties(bool _bStandIn)
			: m_bStandIn(_bStandIn)
		{
		}
		~CSnapshotProperties()
		{
			// Only a block that Next actually filled is freed, and the stored mode picks the
			// matching free function.
			if (m_bFetched)
				VssFreeSnapshotPropertiesFor(m_bStandIn, &m_Object.Obj.Snap);
		}
		CSnapshotProperties(CSnapshotProperties const &) = delete;
		CSnapshotProperties &operator=(CSnapshotProperties const &) = delete;

		// The next snapshot of the enumerator; false when none is left.
		bool Fetch(IVssEnumObject *_pEnum)
		{
			ULONG nFetched = 0;
			CheckCom(_pEnum->Next(1, &m_Object, &nFetched));
			m_bFetched = nFetched != 0;
			return m_bFetched;
		}
		VSS_SNAPSHOT_PROP const &Get() const
		{
			return m_Object.Obj.Snap;
		}

	private:
		VSS_OBJECT_PROP m_Object{};
		bool m_bStandIn;
		bool m_bFetched = false;
	};

	// Calls _fOnSnapshot for every snapshot the system knows; false when there are none at all.
	template <typename tf_COnSnapshot>
	bool fg_ForEachSnapshot(VssClient &_Client, tf_COnSnapshot &&_fOnSnapshot)
	{
		CComPtrVss<IVssEnumObject> pEnum;
		HRESULT Result = _Client.m_pVssObject->Query(GUID_NULL, VSS_OBJECT_NONE, VSS_OBJECT_SNAPSHOT, &pEnum.p);
		CheckCom(Result);
		// S_FALSE passes CheckCom but means the query found nothing, so there is no enumerator to
		// walk.
		if (Result == S_FALSE)
			return false;
		while (true)
		{
			// A new holder each round means the previous block was already freed when its holder
			// left scope at the end of the last round.
			CSnapshotProperties Properties(_Client.IsStandIn());
			if (!Properties.Fetch(pEnum.p))
				break;
			_fOnSnapshot(Properties.Get());
		}
		return true;
	}
}

std::vector<std::wstring> VssClient::GetSnapshotDevices(VSS_ID const &_SnapshotSetId)
{
	std::vector<std::wstring> Devices;
	fg_ForEachSnapshot(*this,
		[&](VSS_SNAPSHOT_PROP const &_Snapshot)
		{
			if (_Snapshot.m_SnapshotSetId == _SnapshotSetId)
				Devices.push_back(BSTR2WString(_Snapshot.m_pwszSnapshotDeviceObject));
		});
	return Devices;
}

void VssClient::QuerySnapshotSet()
{
	fg_ForEachSnapshot(*this, [](VSS_SNAPSHOT_PROP const &) {});
}

void VssClient::ExposeSnapshotSetLocally(VSS_ID const &_SnapshotSetId, std::wstring const &_Path)
{
	std::vector<VSS_ID> Snapshots;
	fg_ForEachSnapshot(*this,
		[&](VSS_SNAPSHOT_PROP const &_Snapshot)
		{
			if (_Snapshot.m_SnapshotSetId == _SnapshotSetId)
				Snapshots.push_back(_Snapshot.m_SnapshotId);
		});
	// Only a set holding exactly one snapshot can be exposed; zero matches or several both throw
	// VSS_E_OBJECT_NOT_FOUND.
	if (Snapshots.size() != 1)
		throw HRESULT(VSS_E_OBJECT_NOT_FOUND);
	VSS_PWSZ pExposed = nullptr;
	HRESULT Result = m_pVssObject->ExposeSnapshot(Snapshots[0], nullptr, VSS_VOLSNAP_ATTR_EXPOSED_LOCALLY, const_cast<wchar_t *>(_Path.c_str()), &pExposed);
	// The returned name is freed before the status is checked, so it is released even when the
	// call failed.
	CoTaskMemFree(pExposed);
	CheckCom(Result);
}
