#pragma once
// Write-only stream into a hash context: a structure is hashed by serialising it through the stream.
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/core/source/Exception.h"

// The hashing stream's failures carry one source-file text.
#define DvkThrowHashStream(d_Message) \
	throw ::NDvk::NException::CException \
		(DvkExceptionTypeName(CException), "dravinkel/cryptography/source/dravinkel_cryptography_hash", __LINE__, DvkFunctionName, d_Message)

namespace NDvk::NDataProcessing
{
	// Feeds every byte written into the attached context (owned elsewhere). Everything but writing throws.
	template <typename t_CHash, typename t_CStreamBase = NStream::CBinaryStreamDefault>
	class TCBinaryStreamHashRef : public t_CStreamBase
	{
	public:
		TCBinaryStreamHashRef() = default;
		explicit TCBinaryStreamHashRef(t_CHash &_Hash)
			: mp_pHash(&_Hash)
		{
		}

		// Attaches the context that writes go to (null detaches).
		void f_Open(t_CHash *_pHash)
		{
			mp_pHash = _pHash;
		}
		t_CHash *f_GetHash() const
		{
			return mp_pHash;
		}

		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			if (!mp_pHash)
				DvkThrowHashStream("Stream not open");
			mp_pHash->f_Update(_pData, _nBytes);
		}
		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			DvkThrowHashStream("Stream does not support reading");
		}
		bool f_IsValid() override
		{
			return mp_pHash != nullptr;
		}
		bool f_IsAtEndOfStream() override
		{
			fsp_ThrowPositioning();
		}
		mint f_GetPosition() override
		{
			fsp_ThrowPositioning();
		}
		void f_SetPosition(mint _Position) override
		{
			fsp_ThrowPositioning();
		}
		void f_SetPositionFromEnd(mint _Offset) override
		{
			fsp_ThrowPositioning();
		}
		void f_AddPosition(mint _Delta) override
		{
			fsp_ThrowPositioning();
		}
		bool f_IsValidReadPosition(mint _Position) override
		{
			fsp_ThrowPositioning();
		}
		void f_Flush(bool _bFlag) override
		{
		}
		void f_SetCacheSize(mint _Size) override
		{
		}
		mint f_GetLength() override
		{
			DvkThrowHashStream("Stream does not have a length");
		}
		void f_SetLength(mint _Length) override
		{
			DvkThrowHashStream("Not supported");
		}

	private:
		[[noreturn]] static void fsp_ThrowPositioning()
		{
			DvkThrowHashStream("Stream does not support positioning");
		}

		t_CHash *mp_pHash = nullptr;
	};
}

#include "dravinkel/cryptography/source/MD5.h"

namespace NDvk::NDataProcessing
{
	using CBinaryStreamHashRef_MD5 = TCBinaryStreamHashRef<CHash_MD5>;
}
