/*
 * Converts bytes to base64 text and back by running the base64 stream over a memory stream on the
 * text itself. Encoding writes straight into the result string's buffer; decoding asks the stream
 * for the decoded length, taken from the text's length and padding, and reads that many bytes.
 */
#include "dravinkel/encoding/source/Base64.h"
#include "dravinkel/stream/source/BinaryStreamMemoryPtr.h"

namespace NDvk::NDataProcessing
{
	namespace
	{
		NStr::CStr fg_Encode(void const *_pData, mint _nBytes)
		{
			NStr::CStr Result;
			if (_nBytes <= 0)
				return Result;
			// The characters are encoded straight into the string's own buffer.
			mint Length = 4 * ((_nBytes + 2) / 3);
			char *pCharacters = Result.f_GetWriteBuffer(Length);
			NStream::CBinaryStreamMemoryPtr Characters(pCharacters, Length);
			{
				CBinaryStream_Base64 Base64;
				Base64.f_Open(Characters, CBinaryStream_Base64::mc_OpenWrite);
				Base64.f_FeedBytes(_pData, umint(_nBytes));
				// Flushing here lets a write failure throw; in the destructor it would be lost.
				Base64.f_Flush(false);
			}
			pCharacters[Length] = 0;
			Result.fp_FinishWrite(Length);
			return Result;
		}
	}

	NStr::CStr fg_EncodeBase64(NStr::CStr const &_Text)
	{
		return fg_Encode(_Text.f_GetStr(), _Text.f_GetLen());
	}

	NStr::CStr fg_EncodeBase64(NContainer::TCVector<std::uint8_t> const &_Data)
	{
		return fg_Encode(_Data.f_GetArray(), _Data.f_GetLen());
	}

	NContainer::TCVector<std::uint8_t> fg_DecodeBase64(NStr::CStr const &_Text)
	{
		NContainer::TCVector<std::uint8_t> Result;
		mint nCharacters = _Text.f_GetLen();
		// Only read through the stream: the text's block is never written.
		NStream::CBinaryStreamMemoryPtr Characters(const_cast<char *>(_Text.f_GetStr()), nCharacters, nCharacters);
		CBinaryStream_Base64 Base64;
		Base64.f_Open(Characters, CBinaryStream_Base64::mc_OpenRead);
		// An empty text gives 0 and an empty vector. For 8 characters ending in "=", the length is
		// 6 - 1 = 5.
		mint nBytes = Base64.f_GetLength();
		if (nBytes > 0)
		{
			Result.f_SetLen(nBytes);
			Base64.f_ConsumeBytes(Result.f_GetArray(), umint(nBytes));
		}
		return Result;
	}
}
