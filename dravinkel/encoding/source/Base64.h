#pragma once
// Base64 as a stream: presents the decoded bytes of a base64 text that lives in another stream, and lets bytes be
// written or read at any decoded position. Alphabet of RFC 4648 with '=' padding; no line breaks.
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/container/source/Vector.h"

namespace NDvk::NDataProcessing
{
	namespace NBase64
	{
		inline constexpr char mc_Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

		// 0..63 for the alphabet, 64 for '=', negative for every other byte.
		struct CDecodeTable
		{
			constexpr CDecodeTable()
			{
				for (auto &Value : m_Values)
					Value = -1;
				for (int i = 0; i < 65; ++i)
					m_Values[std::uint8_t(mc_Alphabet[i])] = std::int8_t(i);
			}
			std::int8_t m_Values[256] = {};
		};
		inline constexpr CDecodeTable mc_DecodeTable;
	}

	// Block k of the decoded bytes (bytes 3k to 3k+2) is characters 4k to 4k+3 of the inner stream. One block is
	// cached; a written block is encoded into the inner stream when another block is needed, on f_Flush and on
	// destruction.
	template <typename t_CStreamBase = NStream::CBinaryStreamDefault>
	class TCBinaryStream_Base64 : public t_CStreamBase
	{
	public:
		// The open modes: the file layer's read and write open flags.
		static constexpr std::uint32_t mc_OpenRead = 0x4;
		static constexpr std::uint32_t mc_OpenWrite = 0x8;

		TCBinaryStream_Base64() = default;
		// Writes a pending block; a failure here is lost, so writers call f_Flush first to see it.
		~TCBinaryStream_Base64() override
		{
			try
			{
				if (mp_bDirty)
					fp_WriteBlock();
			}
			catch (...)
			{
			}
		}

		// Opens over _Inner (not owned), which holds the base64 text, for reading (mc_OpenRead) or writing
		// (mc_OpenWrite); exactly one of the two flags. For reading, the decoded length follows from the inner length
		// and its padding.
		void f_Open(NStream::CBinaryStreamDefault &_Inner, std::uint32_t _OpenMode)
		{
			std::uint32_t Access = _OpenMode & (mc_OpenRead | mc_OpenWrite);
			if (Access != mc_OpenRead && Access != mc_OpenWrite)
				DvkThrow(NFile::CExceptionFile, "You must open the file either with read or write access not both at the same time");
			// Text to read comes in whole groups of four: a shorter last group lacks its padding.
			if (Access == mc_OpenRead && _Inner.f_GetLength() % 4 != 0)
				DvkThrow(NFile::CExceptionFile, "Invalid Base64 character");
			// A block written through a previous opening still belongs to that inner stream.
			if (mp_bDirty)
				fp_WriteBlock();

			_Inner.f_SetPosition(0);
			mp_pInner = &_Inner;
			mp_OpenMode = _OpenMode;
			mp_Position = 0;
			mp_BlockStart = -1;
			mp_DecodedLength = 0;
			mp_bDirty = false;
			if (Access == mc_OpenRead)
			{
				mint nCharacters = _Inner.f_GetLength();
				// No characters: nothing to decode, and no padding to look at.
				if (nCharacters >= 4)
				{
					mint DecodedLength = nCharacters / 4 * 3;
					char Last[2];
					_Inner.f_SetPosition(nCharacters - 2);
					_Inner.f_ConsumeBytes(Last, 2);
					_Inner.f_SetPosition(0);
					if (Last[0] == '=')
						DecodedLength -= 2;
					else if (Last[1] == '=')
						DecodedLength -= 1;
					mp_DecodedLength = DecodedLength;
				}
			}
		}

		std::uint32_t f_GetOpenMode() const
		{
			return mp_OpenMode;
		}

		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			if (!(mp_OpenMode & mc_OpenWrite))
				DvkThrow(NFile::CExceptionFile, "File was not opened for write.");
			auto const *pData = static_cast<std::uint8_t const *>(_pData);
			while (_nBytes)
			{
				mint Offset = fp_PrepareBlock(mp_Position, true);
				umint nCopy = std::min<umint>(3 - Offset, _nBytes);
				std::memcpy(mp_Block + Offset, pData, nCopy);
				pData += nCopy;
				_nBytes -= nCopy;
				mp_Position += mint(nCopy);
				mp_bDirty = true;
				if (mp_Position > mp_DecodedLength)
					mp_DecodedLength = mp_Position;
			}
		}

		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			if (!(mp_OpenMode & mc_OpenRead))
				DvkThrow(NFile::CExceptionFile, "File was not opened for read.");
			auto *pData = static_cast<std::uint8_t *>(_pData);
			while (_nBytes)
			{
				mint Offset = fp_PrepareBlock(mp_Position, false);
				umint nCopy = std::min<umint>(3 - Offset, _nBytes);
				std::memcpy(pData, mp_Block + Offset, nCopy);
				pData += nCopy;
				_nBytes -= nCopy;
				mp_Position += mint(nCopy);
			}
		}

		bool f_IsValid() override
		{
			return mp_pInner && mp_pInner->f_IsValid();
		}
		bool f_IsAtEndOfStream() override
		{
			return fp_Inner().f_IsAtEndOfStream();
		}
		// The decoded position.
		mint f_GetPosition() override
		{
			return mp_Position;
		}
		void f_SetPosition(mint _Position) override
		{
			mp_Position = _Position;
		}
		// The offset counts back from the end.
		void f_SetPositionFromEnd(mint _Offset) override
		{
			mp_Position = fp_Inner().f_GetLength() / 4 * 3 - _Offset;
		}
		void f_AddPosition(mint _Delta) override
		{
			mp_Position += _Delta;
		}
		bool f_IsValidReadPosition(mint _Position) override
		{
			return fp_Inner().f_IsValidReadPosition(_Position);
		}
		// Encodes a pending block into the inner stream, then flushes the inner stream.
		void f_Flush(bool _bFlag) override
		{
			if (mp_bDirty)
				fp_WriteBlock();
			fp_Inner().f_Flush(_bFlag);
		}
		void f_SetCacheSize(mint _Size) override
		{
			fp_Inner().f_SetCacheSize(_Size);
		}
		// Reading: the decoded length. Writing: the furthest decoded byte written or encoded so far.
		mint f_GetLength() override
		{
			if (mp_OpenMode & mc_OpenRead)
				return mp_DecodedLength;
			mint Length = fp_Inner().f_GetLength() / 4 * 3;
			for (mint Candidate : {mp_Position, mp_BlockStart, mp_DecodedLength})
			{
				if (Candidate > Length)
					Length = Candidate;
			}
			return Length;
		}
		void f_SetLength(mint _Length) override
		{
			DvkThrow(NException::CException, "Not supported");
		}

	private:
		NStream::CBinaryStreamDefault &fp_Inner()
		{
			if (!mp_pInner)
				DvkThrow(NFile::CExceptionFile, "File not open");
			return *mp_pInner;
		}

		// Loads the block holding _Position into the cache; returns the offset of _Position inside it.
		mint fp_PrepareBlock(mint _Position, bool _bForWriting)
		{
			if (mp_BlockStart >= 0 && _Position >= mp_BlockStart && _Position < mp_BlockStart + 3)
				return _Position - mp_BlockStart;
			// Block k lives at character 4k: positions whose characters cannot be addressed are refused here.
			if (_Position < 0 || _Position / 3 > (NStream::mc_MaxStreamPosition - 4) / 4)
				DvkThrow(NFile::CExceptionFile, "Position is outside the stream");
			if (mp_bDirty)
				fp_WriteBlock();

			mint iBlock = _Position / 3;
			mint BlockStart = iBlock * 3;
			auto &Inner = fp_Inner();
			if (Inner.f_GetLength() >= iBlock * 4 + 4)
			{
				std::uint8_t Characters[4];
				Inner.f_SetPosition(iBlock * 4);
				Inner.f_ConsumeBytes(Characters, 4);
				int Values[4];
				for (int i = 0; i < 4; ++i)
				{
					Values[i] = NBase64::mc_DecodeTable.m_Values[Characters[i]];
					if (Values[i] < 0)
						DvkThrow(NFile::CExceptionFile, "Invalid Base64 character");
				}
				// Padding fills the end of a block: never its first two characters, never before a character, and
				// in text being read only in the block that ends it.
				bool bPadded = Characters[2] == '=' || Characters[3] == '=';
				if (Characters[0] == '=' || Characters[1] == '=' || (Characters[2] == '=' && Characters[3] != '=')
					|| (bPadded && !_bForWriting && Inner.f_GetLength() != iBlock * 4 + 4))
					DvkThrow(NFile::CExceptionFile, "Invalid Base64 character");
				mint nDefined = 1;
				mp_Block[0] = std::uint8_t(Values[0] << 2 | Values[1] >> 4);
				if (Characters[2] != '=')
				{
					++nDefined;
					mp_Block[1] = std::uint8_t(Values[1] << 4 | Values[2] >> 2);
					if (Characters[3] != '=')
					{
						++nDefined;
						mp_Block[2] = std::uint8_t(Values[2] << 6 | Values[3]);
					}
				}
				// Bytes that the text already holds count as written: re-encoding the block must not pad them away.
				if (_bForWriting && BlockStart + nDefined > mp_DecodedLength)
					mp_DecodedLength = BlockStart + nDefined;
			}
			else if (_bForWriting)
			{
				mp_Block[0] = mp_Block[1] = mp_Block[2] = 0;
			}
			else
				DvkThrow(NFile::CExceptionFile, "Read past end of file");
			mp_BlockStart = BlockStart;
			return _Position - BlockStart;
		}

		// Encodes the cached block at its place in the inner stream, padded after the decoded length.
		void fp_WriteBlock()
		{
			auto const &Alphabet = NBase64::mc_Alphabet;
			std::uint8_t const *b = mp_Block;
			char Characters[4] = {
				Alphabet[b[0] >> 2],
				Alphabet[(b[0] << 4 & 63) | b[1] >> 4],
				Alphabet[(b[1] << 2 & 63) | b[2] >> 6],
				Alphabet[b[2] & 63],
			};
			mint nDefined = mp_DecodedLength - mp_BlockStart;
			if (nDefined < 3)
				Characters[3] = '=';
			if (nDefined < 2)
				Characters[2] = '=';
			auto &Inner = fp_Inner();
			Inner.f_SetPosition(mp_BlockStart / 3 * 4);
			Inner.f_FeedBytes(Characters, 4);
			mp_bDirty = false;
		}

		NStream::CBinaryStreamDefault *mp_pInner = nullptr;
		std::uint32_t mp_OpenMode = 0;
		mint mp_Position = 0;
		mint mp_BlockStart = -1;
		mint mp_DecodedLength = 0;
		std::uint8_t mp_Block[3] = {};
		bool mp_bDirty = false;
	};

	using CBinaryStream_Base64 = TCBinaryStream_Base64<>;

	// The base64 text of a text's bytes (without its terminator).
	NStr::CStr fg_EncodeBase64(NStr::CStr const &_Text);
	// The base64 text of a byte vector.
	NStr::CStr fg_EncodeBase64(NContainer::TCVector<std::uint8_t> const &_Data);
	// The bytes of a base64 text; throws NFile::CExceptionFile "Invalid Base64 character" for a character
	// outside the alphabet, a length that is not a multiple of four, and padding anywhere but at the end.
	NContainer::TCVector<std::uint8_t> fg_DecodeBase64(NStr::CStr const &_Text);
}
