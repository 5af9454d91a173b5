#pragma once
// Streamed text with character type: {length word in the stream's integer width, i32 character type, text}. The
// length word holds the UTF-8 byte length (clamped to its low bits) and the encoding kind in its top two bits; the
// text is written as 8-bit units, 16-bit units or 32-bit code points. Numbers follow the stream's byte order. The
// virtual file system stores its directory-entry names this way (type 1, kind 2, integer width 4).
#include "dravinkel/string/source/Encoding.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

namespace NDvk::NStr
{
	class CStrStreamForm
	{
	public:
		static constexpr std::int32_t mc_CharType_8 = 1;
		static constexpr std::int32_t mc_CharType_16 = 2;
		static constexpr std::int32_t mc_CharType_32 = 3;

		CStr m_Text;
		std::int32_t m_CharType = mc_CharType_8;
		std::int32_t m_EncodingKind = 2;

		// Writes the record to a binary stream (f_GetMintSize, f_FeedMint, f_FeedInteger, f_FeedBytes).
		template <typename tf_CStream>
		void f_Feed(tf_CStream &_Stream) const
		{
			std::uint64_t Length = std::uint64_t(m_Text.f_GetLen());
			std::uint32_t Width = _Stream.f_GetMintSize();
			std::uint64_t Kind = std::uint64_t(m_EncodingKind) & 3;
			if (Width == 1 || Width == 2 || Width == 4 || Width == 8)
			{
				std::uint32_t LengthBits = Width * 8 - 2;
				std::uint64_t MaxLength = (std::uint64_t(1) << LengthBits) - 1;
				std::uint64_t Word = (Length < MaxLength ? Length : MaxLength) | (Kind << LengthBits);
				_Stream.f_FeedMint(mint(Word));
			}
			else
				_Stream.f_FeedMint(mint(Length));
			_Stream.f_FeedInteger(m_CharType);

			char const *pText = m_Text.f_GetStr();
			// The decoder drops a leading UTF-8 byte-order mark; only 16-bit units of kind 1 leave it out.
			bool bMark = Length >= 3 && std::uint8_t(pText[0]) == 0xEF && std::uint8_t(pText[1]) == 0xBB && std::uint8_t(pText[2]) == 0xBF;
			auto fMarkFirst = [&](auto &&_fPut) {
				if (bMark)
					_fPut(std::uint32_t(0xFEFF));
				for (CUTF8Iterator Iterator(m_Text); Iterator.f_GetCurrent(); Iterator.f_Next())
					_fPut(Iterator.f_GetCurrent());
			};
			if (m_CharType == mc_CharType_8)
			{
				if (m_EncodingKind >= 2)
				{
					if (Length > 0)
						_Stream.f_FeedBytes(pText, umint(Length));
					return;
				}
				fMarkFirst([&](std::uint32_t _CodePoint) {
					std::uint8_t Byte = std::uint8_t(_CodePoint);
					_Stream.f_FeedBytes(&Byte, 1);
				});
			}
			else if (m_CharType == mc_CharType_16)
			{
				if (m_EncodingKind == 1)
					bMark = false;
				fMarkFirst([&](std::uint32_t _CodePoint) {
					if (m_EncodingKind == 1 || _CodePoint <= 0xFFFF)
						_Stream.f_FeedInteger(std::uint16_t(_CodePoint));
					else
					{
						_CodePoint -= 0x10000;
						_Stream.f_FeedInteger(std::uint16_t(0xD800 + ((_CodePoint >> 10) & 0x3FF)));
						_Stream.f_FeedInteger(std::uint16_t(0xDC00 + (_CodePoint & 0x3FF)));
					}
				});
			}
			else if (m_CharType == mc_CharType_32)
			{
				fMarkFirst([&](std::uint32_t _CodePoint) { _Stream.f_FeedInteger(_CodePoint); });
			}
		}
	};
}
