/*
 * Defines the parts of the abstract byte stream that work the same whatever stream sits below. It
 * copies between streams in chunks, keeps two intrusive lists of records that other objects hang
 * on a stream, and writes and reads mint values at the width the stream reports. Mint values go
 * through f_FeedInteger and f_ConsumeInteger, which apply the stream's byte order.
 */
#include "dravinkel/stream/source/BinaryStream.h"

namespace NDvk::NStream
{
	void CBinaryStreamDefault::f_FeedFromStream(CBinaryStreamDefault &_Source, umint _nBytes)
	{
		// The buffer lives on the stack: copying between streams allocates nothing.
		std::uint8_t Buffer[1024];
		while (_nBytes)
		{
			// Pieces are at most 1024 bytes; for 2500 bytes the loop moves 1024, 1024, then 452.
			umint nPiece = _nBytes < sizeof(Buffer) ? _nBytes : sizeof(Buffer);
			// Each piece is read before it is written, so a throw from the source stops the copy
			// with earlier pieces already fed.
			_Source.f_ConsumeBytes(Buffer, nPiece);
			f_FeedBytes(Buffer, nPiece);
			_nBytes -= nPiece;
		}
	}

	CBinaryStreamDefault::~CBinaryStreamDefault()
	{
		// Both lists are walked and each record's link is nulled, so no record still points at
		// another record once the stream is gone; the records themselves are not freed.
		for (auto &pFirst : mp_pFirstLink)
		{
			while (pFirst)
			{
				CBinaryStreamLink *pLink = pFirst;
				pFirst = pLink->m_pNext;
				pLink->m_pNext = nullptr;
			}
		}
	}

	void CBinaryStreamDefault::f_AttachLink(umint _iList, CBinaryStreamLink &_Link)
	{
		// Pushing at the front needs no walk; the newest record is the first one f_GetFirstLink
		// returns.
		_Link.m_pNext = mp_pFirstLink[_iList];
		mp_pFirstLink[_iList] = &_Link;
	}

	void CBinaryStreamDefault::f_DetachLink(umint _iList, CBinaryStreamLink &_Link)
	{
		// Walking through the address of each link removes the head and inner records the same
		// way; a record not on the list leaves everything unchanged.
		for (CBinaryStreamLink **ppLink = &mp_pFirstLink[_iList]; *ppLink; ppLink = &(*ppLink)->m_pNext)
		{
			if (*ppLink == &_Link)
			{
				*ppLink = _Link.m_pNext;
				_Link.m_pNext = nullptr;
				return;
			}
		}
	}

	void CBinaryStreamDefault::fp_WriteIntegerBySize(mint _Value)
	{
		// The value is cut to the width, so 300 at width 1 writes 44, its low byte.
		switch (f_GetMintSize())
		{
		case 1:
			f_FeedInteger(std::uint8_t(_Value));
			break;
		case 2:
			f_FeedInteger(std::int16_t(_Value));
			break;
		case 4:
			f_FeedInteger(std::int32_t(_Value));
			break;
		case 8:
			f_FeedInteger(std::int64_t(_Value));
			break;
		default:
			break;
		}
	}

	mint CBinaryStreamDefault::f_ConsumeMint()
	{
		switch (f_GetMintSize())
		{
		case 1:
			// The byte is read as signed, so 0xFF comes back as -1 even though f_FeedMint wrote it
			// unsigned.
			return f_ConsumeInteger<std::int8_t>();
		case 2:
			return f_ConsumeInteger<std::int16_t>();
		case 4:
			return f_ConsumeInteger<std::int32_t>();
		case 8:
			return f_ConsumeInteger<std::int64_t>();
		// Unsupported widths read nothing and return 0, matching the write side, which writes
		// nothing for them.
		default:
			return 0;
		}
	}
}
