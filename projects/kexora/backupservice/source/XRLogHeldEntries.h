#pragma once
// The log text a writer holds until it reaches the file: whole entries, oldest first, in one run of bytes, so that
// a flush hands the file whole entries in few writes and a bound on memory can drop the oldest entries whole.
#include "dravinkel/core/source/Config.h"

#include <cstdint>
#include <vector>

class CXRLogHeldEntries
{
public:
	// Appends one entry (it may be empty).
	void f_Append(char const *_pText, mint _nBytes);
	// Drops the _nEntries oldest entries (all when fewer are held).
	void f_DropOldest(mint _nEntries);

	mint f_GetEntryCount() const
	{
		return mint(mp_Lengths.size() - mp_FirstEntry);
	}
	mint f_GetByteCount() const
	{
		return mint(mp_Bytes.size() - mp_FirstByte);
	}
	// The length of the _iEntry-th oldest entry held.
	mint f_GetEntryLength(mint _iEntry) const
	{
		return mp_Lengths[mp_FirstEntry + umint(_iEntry)];
	}
	// The held bytes, oldest first; valid until the next change.
	std::uint8_t const *f_GetBytes() const
	{
		return mp_Bytes.data() + mp_FirstByte;
	}

private:
	// Moves the held part to the front once the dropped part outweighs it: dropping costs constant time per entry
	// on average.
	void fp_Compact();

	std::vector<std::uint8_t> mp_Bytes;
	umint mp_FirstByte = 0;
	std::vector<mint> mp_Lengths;
	umint mp_FirstEntry = 0;
};
