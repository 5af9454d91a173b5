/*
 * Deletes the snapshots of one snapshot set; a failing call throws its status code.
 */
#include "sdk/vss/vshadow/source/vssclient.h"

void VssClient::DeleteSnapshotSet(VSS_ID const &_SnapshotSetId)
{
	LONG nDeleted = 0;
	VSS_ID NotDeleted = GUID_NULL;
	CheckCom(m_pVssObject->DeleteSnapshots(_SnapshotSetId, VSS_OBJECT_SNAPSHOT_SET, FALSE, &nDeleted, &NotDeleted));
}
