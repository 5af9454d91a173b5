#include "projects/kexora/client/shared/source/SyncManifest.h"

#include "dravinkel/string/source/FormatTextHelpers.h"

#include <algorithm>
#include <cstring>

void CKXC_SyncManifest::f_RebuildIndex()
{
	m_Index.f_SetLen(m_Items.f_GetLen());
	for (mint i = 0; i < m_Items.f_GetLen(); ++i)
		m_Index[i] = i;
	auto fLess = [this](mint _Left, mint _Right) { return NDvk::NStr::fg_StrCmpNoCase(m_Items[_Left].m_Path.f_GetStr(), m_Items[_Right].m_Path.f_GetStr()) < 0; };
	std::stable_sort(m_Index.f_GetArray(), m_Index.f_GetArray() + m_Index.f_GetLen(), fLess);
}

CKXC_SyncManifest::CSyncItem const *CKXC_SyncManifest::f_FindItem(NDvk::NStr::CStr const &_Path) const
{
	mint const *pBegin = m_Index.f_GetArray();
	mint const *pEnd = pBegin + m_Index.f_GetLen();
	mint const *pFound = std::lower_bound(pBegin, pEnd, _Path,
		[this](mint _Item, NDvk::NStr::CStr const &_Key) { return NDvk::NStr::fg_StrCmpNoCase(m_Items[_Item].m_Path.f_GetStr(), _Key.f_GetStr()) < 0; });
	if (pFound == pEnd || NDvk::NStr::fg_StrCmpNoCase(m_Items[*pFound].m_Path.f_GetStr(), _Path.f_GetStr()) != 0)
		return nullptr;
	return &m_Items[*pFound];
}

void CKXC_SyncManifest::f_ClearVersion()
{
	m_Version = 0;
	std::memset(m_Digest, 0, sizeof(m_Digest));
}
