/*
 * Keeps the manifest's items findable by path the way the file system compares names. An index of
 * item positions is sorted so that equal names keep their list order. f_FindItem binary-searches
 * that index, and fs_FindSamePath scans its neighbours for twins. f_RebuildIndex has to run again
 * after the items change, or lookups search stale positions.
 */
#include "projects/kexora/client/shared/source/SyncManifest.h"

#include "dravinkel/file/source/FileNameCompare.h"

#include <algorithm>
#include <cstring>

void CKXC_SyncManifest::f_RebuildIndex()
{
	fs_SortByPath(m_Items, m_Index);
}

void CKXC_SyncManifest::fs_SortByPath(NDvk::NContainer::TCVector<CSyncItem> const &_Items, NDvk::NContainer::TCVector<mint> &o_Index)
{
	o_Index.f_SetLen(_Items.f_GetLen());
	for (mint i = 0; i < _Items.f_GetLen(); ++i)
		o_Index[i] = i;
	auto fLess = [&_Items](mint _Left, mint _Right) { return NDvk::NFile::fg_CompareFileNames(_Items[_Left].m_Path, _Items[_Right].m_Path) < 0; };
	// The stable sort keeps list order among names that compare equal, so fs_FindSamePath returns
	// the later-listed twin and f_FindItem the earlier one.
	std::stable_sort(o_Index.f_GetArray(), o_Index.f_GetArray() + o_Index.f_GetLen(), fLess);
}

CKXC_SyncManifest::CSyncItem const *CKXC_SyncManifest::fs_FindSamePath(NDvk::NContainer::TCVector<CSyncItem> const &_Items,
	NDvk::NContainer::TCVector<mint> const &_Index)
{
	// Names that compare equal end up next to each other, so one pass over neighbours finds any
	// twin; with fewer than two items the loop never runs and null comes back.
	for (mint i = 1; i < _Index.f_GetLen(); ++i)
	{
		if (NDvk::NFile::fg_FileNamesEqual(_Items[_Index[i - 1]].m_Path, _Items[_Index[i]].m_Path))
			return &_Items[_Index[i]];
	}
	return nullptr;
}

CKXC_SyncManifest::CSyncItem const *CKXC_SyncManifest::f_FindItem(NDvk::NStr::CStr const &_Path) const
{
	mint const *pBegin = m_Index.f_GetArray();
	mint const *pEnd = pBegin + m_Index.f_GetLen();
	mint const *pFound = std::lower_bound(pBegin, pEnd, _Path,
		[this](mint _Item, NDvk::NStr::CStr const &_Key) { return NDvk::NFile::fg_CompareFileNames(m_Items[_Item].m_Path, _Key) < 0; });
	if (pFound == pEnd || !NDvk::NFile::fg_FileNamesEqual(m_Items[*pFound].m_Path, _Path))
		return nullptr;
	return &m_Items[*pFound];
}

void CKXC_SyncManifest::f_ClearVersion()
{
	m_Version = 0;
	std::memset(m_Digest, 0, sizeof(m_Digest));
}
