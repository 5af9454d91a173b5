/*
 * Keeps held log entries in one byte vector with a parallel vector of lengths. Dropping only moves
 * two front offsets forward. Compaction then reclaims the dropped front of each vector once that
 * front is more than half of it.
 */
#include "projects/kexora/backupservice/source/XRLogHeldEntries.h"

void CXRLogHeldEntries::f_Append(char const *_pText, mint _nBytes)
{
	mp_Bytes.insert(mp_Bytes.end(), reinterpret_cast<std::uint8_t const *>(_pText), reinterpret_cast<std::uint8_t const *>(_pText) + _nBytes);
	mp_Lengths.push_back(_nBytes);
}

void CXRLogHeldEntries::f_DropOldest(mint _nEntries)
{
	for (mint i = 0; i < _nEntries && mp_FirstEntry < mp_Lengths.size(); ++i)
		mp_FirstByte += umint(mp_Lengths[mp_FirstEntry++]);
	fp_Compact();
}

void CXRLogHeldEntries::fp_Compact()
{
	if (mp_FirstEntry == mp_Lengths.size())
	{
		mp_Bytes.clear();
		mp_Lengths.clear();
		mp_FirstByte = 0;
		mp_FirstEntry = 0;
		return;
	}
	// Erasing only past the half mark keeps the bytes moved no more than the bytes dropped.
	if (mp_FirstByte > mp_Bytes.size() / 2)
	{
		mp_Bytes.erase(mp_Bytes.begin(), mp_Bytes.begin() + std::ptrdiff_t(mp_FirstByte));
		mp_FirstByte = 0;
	}
	if (mp_FirstEntry > mp_Lengths.size() / 2)
	{
		mp_Lengths.erase(mp_Lengths.begin(), mp_Lengths.begin() + std::ptrdiff_t(mp_FirstEntry));
		mp_FirstEntry = 0;
	}
}
