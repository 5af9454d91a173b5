#pragma once
// A stream that passes every operation to another one (not owned): a base for streams that watch or change only a
// few of the operations of the stream they sit on.
#include "dravinkel/stream/source/BinaryStream.h"

namespace NDvk::NStream
{
	class CBinaryStreamForward : public CBinaryStreamDefault
	{
	public:
		explicit CBinaryStreamForward(CBinaryStreamDefault &_Inner) : mp_Inner(_Inner)
		{
		}

		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			mp_Inner.f_FeedBytes(_pData, _nBytes);
		}
		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			mp_Inner.f_ConsumeBytes(_pData, _nBytes);
		}
		bool f_IsValid() override
		{
			return mp_Inner.f_IsValid();
		}
		bool f_IsAtEndOfStream() override
		{
			return mp_Inner.f_IsAtEndOfStream();
		}
		mint f_GetPosition() override
		{
			return mp_Inner.f_GetPosition();
		}
		void f_SetPosition(mint _Position) override
		{
			mp_Inner.f_SetPosition(_Position);
		}
		void f_SetPositionFromEnd(mint _Offset) override
		{
			mp_Inner.f_SetPositionFromEnd(_Offset);
		}
		void f_AddPosition(mint _Delta) override
		{
			mp_Inner.f_AddPosition(_Delta);
		}
		bool f_IsValidReadPosition(mint _Position) override
		{
			return mp_Inner.f_IsValidReadPosition(_Position);
		}
		void f_Flush(bool _bFlag) override
		{
			mp_Inner.f_Flush(_bFlag);
		}
		void f_SetCacheSize(mint _Size) override
		{
			mp_Inner.f_SetCacheSize(_Size);
		}
		mint f_GetLength() override
		{
			return mp_Inner.f_GetLength();
		}
		void f_SetLength(mint _Length) override
		{
			mp_Inner.f_SetLength(_Length);
		}

	protected:
		CBinaryStreamDefault &mp_Inner;
	};
}
