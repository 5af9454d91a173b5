#pragma once
// Streamed strings: the stored form of a string in map streams and binary registry trees. A little-endian u32
// header holds the byte length (bits 0-29) and the text kind (bits 30-31), the bytes follow without terminator.
// Readers convert by kind to UTF-8; the writer always stores kind 2 (UTF-8).
#include "dravinkel/string/source/Str.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/string/source/Encoding.h"

#include <cstdint>
#include <utility>

namespace NDvk::NStr
{
	inline constexpr std::uint32_t mc_StreamedStrMaxLength = 0x3FFFFFFF;

	namespace NPrivate
	{
		// Decodes text in the system's ANSI code page into UTF-16 through the operating system. Raises
		// CExceptionSystemImplementation "Windows returned an error from MultiByteToWideChar: {}".
		void fg_DecodeAnsiToWide(char const *_pText, mint _Len, CWStr &o_Wide);

		// Bytes a source has left when it knows its length and position, else -1.
		template <typename tf_CSource>
		mint fg_StreamBytesLeft(tf_CSource &_Source)
		{
			if constexpr (requires { _Source.f_GetLength(); _Source.f_GetPosition(); })
			{
				mint Left = mint(_Source.f_GetLength()) - mint(_Source.f_GetPosition());
				return Left < 0 ? 0 : Left;
			}
			else
				return -1;
		}

		[[noreturn]] void fg_ThrowStreamedStrTooLong(mint _Length, mint _Left);
		[[noreturn]] void fg_ThrowStreamedStrCannotStore(mint _Length);
	}

	template <typename t_CTraits>
	template <typename tf_CSource>
	void TCStr<t_CTraits>::f_Consume(tf_CSource &_Source)
		requires(sizeof(CChar) == 1)
	{
		unsigned char Header[4];
		_Source.f_ConsumeBytes(Header, 4);
		std::uint32_t Word = std::uint32_t(Header[0]) | (std::uint32_t(Header[1]) << 8) | (std::uint32_t(Header[2]) << 16)
			| (std::uint32_t(Header[3]) << 24);
		mint Length = mint(Word & mc_StreamedStrMaxLength);
		std::uint32_t Kind = Word >> 30;
		if (Length == 0)
		{
			this->f_Clear();
			return;
		}
		// A corrupt header must not make room for up to 1 GiB before the read fails.
		mint Left = NPrivate::fg_StreamBytesLeft(_Source);
		if (Left >= 0 && Length > Left)
		{
			this->f_Clear();
			NPrivate::fg_ThrowStreamedStrTooLong(Length, Left);
		}
		this->f_Reserve(Length + 1);
		try
		{
			_Source.f_ConsumeBytes(this->fp_GetMutableChars(), umint(Length));
		}
		catch (...)
		{
			this->f_Clear();
			throw;
		}
		this->fp_GetMutableChars()[Length] = 0;
		this->fp_FinishWrite(Length);
		fp_ConvertFromKind(Kind);
	}

	template <typename t_CTraits>
	template <typename tf_CSink>
	void TCStr<t_CTraits>::f_Feed(tf_CSink &_Sink) const
		requires(sizeof(CChar) == 1)
	{
		mint Length = this->f_GetLen();
		if (Length > mint(mc_StreamedStrMaxLength))
			NPrivate::fg_ThrowStreamedStrCannotStore(Length);
		std::uint32_t Word = std::uint32_t(Length) | (std::uint32_t(2) << 30);
		unsigned char Header[4] = {
			static_cast<unsigned char>(Word), static_cast<unsigned char>(Word >> 8), static_cast<unsigned char>(Word >> 16), static_cast<unsigned char>(Word >> 24)};
		_Sink.f_FeedBytes(Header, 4);
		if (Length > 0)
			_Sink.f_FeedBytes(this->f_GetStr(), umint(Length));
	}

	template <typename t_CTraits>
	void TCStr<t_CTraits>::fp_ConvertFromKind(std::uint32_t _Kind)
		requires(sizeof(CChar) == 1)
	{
		if (_Kind >= 2)
			return;
		mint Length = this->f_GetLen();
		unsigned char const *pText = reinterpret_cast<unsigned char const *>(this->f_GetStr());
		mint nHigh = 0;
		for (mint i = 0; i < Length; ++i)
			nHigh += pText[i] >> 7;
		// ASCII reads the same in every ANSI code page and in Latin-1.
		if (nHigh == 0)
			return;
		TCStr Result;
		if (_Kind == 1)
		{
			Result.f_Reserve(Length + nHigh + 1);
			char *pOut = Result.fp_GetMutableChars();
			for (mint i = 0; i < Length; ++i)
			{
				unsigned char Byte = pText[i];
				if (Byte < 0x80)
					*pOut++ = char(Byte);
				else
				{
					*pOut++ = char(0xC0 | (Byte >> 6));
					*pOut++ = char(0x80 | (Byte & 0x3F));
				}
			}
			*pOut = 0;
			Result.fp_FinishWrite(Length + nHigh);
		}
		else
		{
			CWStr Wide;
			NPrivate::fg_DecodeAnsiToWide(this->f_GetStr(), Length, Wide);
			// The UTF-16 reader skips a leading U+FEFF, so a byte-order mark never reaches the result.
			mint Needed = fg_ConvertText(static_cast<char *>(nullptr), 0, Wide.f_GetStr(), Wide.f_GetLen());
			if (Needed > 0)
			{
				Result.f_Reserve(Needed + 1);
				mint Written = fg_ConvertText(Result.fp_GetMutableChars(), Needed + 1, Wide.f_GetStr(), Wide.f_GetLen());
				Result.fp_FinishWrite(Written);
			}
		}
		*this = std::move(Result);
	}
}
