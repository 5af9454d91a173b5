/*
 * Wraps one zlib stream per object, which the caller either deflates into a sink stream or
 * inflates from a source stream. Objects are created, reset and freed on the framework heap
 * through the static functions, and m_Mode records which zlib state has begun so that fp_End knows
 * which end call to make. Deflating passes output through m_Buffer and keeps a partly filled
 * buffer until a later call or a flush. Inflating uses the same m_Buffer as its input window and
 * writes straight into the caller's memory. The first data call fixes the direction, and the other
 * direction throws until the object is reset.
 */
#include "projects/xrcc/source/CompressZLib.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/memory/source/Alloc.h"
#include "dravinkel/string/source/Format.h"

#include <cstring>
#include <new>

namespace NXRCC
{
	using NDvk::NException::CException;

	CCompress_ZLib_Internal *CCompress_ZLib_Internal::fs_Create(std::int32_t _Level)
	{
		umint Size = sizeof(CCompress_ZLib_Internal);
		void *pMemory = NDvk::NMem::fg_Alloc(Size);
		auto *pCompressor = new (pMemory) CCompress_ZLib_Internal();
		pCompressor->m_Level = _Level;
		// A zeroed z_stream leaves zalloc, zfree and opaque null, which zlib takes as its default
		// allocator, and it leaves no input pending for inflateInit.
		std::memset(&pCompressor->m_Stream, 0, sizeof(pCompressor->m_Stream));
		return pCompressor;
	}

	CCompress_ZLib_Internal *CCompress_ZLib_Internal::fs_Reset(CCompress_ZLib_Internal *_pCompressor)
	{
		// A null compressor yields a new one at level 9.
		std::int32_t Level = _pCompressor ? _pCompressor->m_Level : 9;
		fs_Destroy(_pCompressor);
		return fs_Create(Level);
	}

	void CCompress_ZLib_Internal::fs_Destroy(CCompress_ZLib_Internal *_pCompressor) noexcept
	{
		if (!_pCompressor)
			return;
		// zlib is ended while its state is still in the object; only then is the object destroyed
		// and its placement-new memory freed.
		_pCompressor->fp_End();
		_pCompressor->~CCompress_ZLib_Internal();
		NDvk::NMem::fg_Free(_pCompressor);
	}

	void CCompress_ZLib_Internal::fp_End() noexcept
	{
		if (m_Mode == mc_Mode_Deflate)
			deflateEnd(&m_Stream);
		else if (m_Mode == mc_Mode_Inflate)
			inflateEnd(&m_Stream);
		m_Mode = mc_Mode_Idle;
	}

	void CCompress_ZLib_Internal::f_FeedBytes(NDvk::NStream::CBinaryStreamDefault &_Sink, void const *_pData, mint _nBytes, std::int32_t _Flush)
	{
		if (m_Mode == mc_Mode_Inflate)
			DvkThrow(CException, "ZLib cannot compress and decompress in same session.");
		if (m_Mode == mc_Mode_Idle)
		{
			// Window bits 15 select the zlib wrapper, which matches the inflateInit used on the
			// reading side; memory level 8 is zlib's default.
			int Result = deflateInit2(&m_Stream, m_Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
			if (Result != Z_OK)
				DvkThrow(CException, NDvk::NStr::fg_Format("inflateInit failed. ErrorCode: {}", Result));
			m_Mode = mc_Mode_Deflate;
			m_Stream.next_out = m_Buffer;
			m_Stream.avail_out = uInt(mc_BufferSize);
		}
		auto fWriteBuffer = [&]()
		{
			// Counts the bytes deflate has written since the buffer was last emptied; when that is
			// zero, nothing goes to the sink.
			umint Produced = umint(mc_BufferSize) - m_Stream.avail_out;
			if (Produced > 0)
				_Sink.f_FeedBytes(m_Buffer, Produced);
			m_Stream.next_out = m_Buffer;
			m_Stream.avail_out = uInt(mc_BufferSize);
		};

		m_Stream.next_in = static_cast<Bytef *>(const_cast<void *>(_pData));
		// Fed in pieces zlib's 32-bit counters can hold.
		mint Left = _nBytes;
		while (Left > 0 || m_Stream.avail_in > 0)
		{
			if (m_Stream.avail_in == 0)
			{
				// Example: 3 GiB of input reaches zlib as three pieces of 2^30 bytes, each
				// starting where deflate left next_in.
				uInt Piece = Left > mint(1) << 30 ? uInt(1) << 30 : uInt(Left);
				m_Stream.avail_in = Piece;
				Left -= Piece;
			}
			if (m_Stream.avail_out == 0)
				fWriteBuffer();
			int Result = deflate(&m_Stream, Z_NO_FLUSH);
			// Z_BUF_ERROR only means that no progress was possible this round, for example because
			// the output buffer filled; the next round empties the buffer and goes on.
			if (Result != Z_OK && Result != Z_BUF_ERROR)
				DvkThrow(CException, "Compression error");
		}
		if (_Flush == mc_Flush_Sync)
		{
			// Emptying the buffer first gives the flush a whole buffer. A flush that fills the
			// buffer may still have more output, so the loop repeats until some room is left.
			fWriteBuffer();
			for (;;)
			{
				int Result = deflate(&m_Stream, Z_SYNC_FLUSH);
				if (Result != Z_OK && Result != Z_BUF_ERROR)
					DvkThrow(CException, "Compression error");
				bool bFull = m_Stream.avail_out == 0;
				fWriteBuffer();
				if (!bFull)
					break;
			}
		}
		else if (_Flush == mc_Flush_Finish)
		{
			// Repeats until zlib reports the stream end, emptying the buffer after each round
			// whether or not it filled.
			for (;;)
			{
				int Result = deflate(&m_Stream, Z_FINISH);
				if (Result != Z_OK && Result != Z_BUF_ERROR && Result != Z_STREAM_END)
					DvkThrow(CException, "Compression error");
				fWriteBuffer();
				if (Result == Z_STREAM_END)
					break;
			}
		}
	}

	void CCompress_ZLib_Internal::fp_StartInflate(char const *_pFunction)
	{
		if (m_Mode == mc_Mode_Deflate)
			DvkThrowFunction(CException, _pFunction, "ZLib cannot compress and decompress in same session.");
		if (m_Mode == mc_Mode_Idle)
		{
			int Result = inflateInit(&m_Stream);
			if (Result != Z_OK)
				DvkThrowFunction(CException, _pFunction, NDvk::NStr::fg_Format("inflateInit failed. ErrorCode: {}", Result));
			m_Mode = mc_Mode_Inflate;
		}
	}

	bool CCompress_ZLib_Internal::fp_FillInput(NDvk::NStream::CBinaryStreamDefault &_Source, mint _CompressedEnd)
	{
		if (m_Stream.avail_in > 0)
			return true;
		// Example: with the end at 10000 and the position at 9000, 1000 bytes are read; at or past
		// the end nothing is read and the answer is false.
		mint End = _CompressedEnd == 0 ? _Source.f_GetLength() : _CompressedEnd;
		mint Available = End - _Source.f_GetPosition();
		mint Read = Available < mc_BufferSize ? Available : mc_BufferSize;
		if (Read <= 0)
			return false;
		_Source.f_ConsumeBytes(m_Buffer, umint(Read));
		m_Stream.next_in = m_Buffer;
		m_Stream.avail_in = uInt(Read);
		return true;
	}

	void CCompress_ZLib_Internal::f_ConsumeBytes(NDvk::NStream::CBinaryStreamDefault &_Source, mint _CompressedEnd, void *_pOut, mint _nBytes)
	{
		fp_StartInflate("NXRCC::CCompress_ZLib_Internal::f_ConsumeBytes");
		// Callers ask for at most one 4096-byte block at a time.
		m_Stream.next_out = static_cast<Bytef *>(_pOut);
		// The caller's memory is the output buffer, so _nBytes must fit zlib's 32-bit counter.
		m_Stream.avail_out = uInt(_nBytes);
		while (m_Stream.avail_out > 0)
		{
			if (!fp_FillInput(_Source, _CompressedEnd))
			{
				// The section's compressed bytes have run out: logged here, thrown below.
				DvkLog(NDvk::NLog::ESeverity_Error, "ZLib inflate: No available input!");
				break;
			}
			int Result = inflate(&m_Stream, Z_NO_FLUSH);
			// A zlib stream that ends early leaves output unfilled, and the check after the loop
			// turns that into an exception.
			if (Result == Z_STREAM_END)
				break;
			if (Result != Z_OK && Result != Z_BUF_ERROR)
				DvkThrow(CException, "Compression error");
		}
		if (m_Stream.avail_out > 0)
			DvkThrow(CException, "Ran out of compressed data");
	}

	void CCompress_ZLib_Internal::f_FinishInflate(NDvk::NStream::CBinaryStreamDefault &_Source, mint _CompressedEnd)
	{
		fp_StartInflate("NXRCC::CCompress_ZLib_Internal::f_FinishInflate");
		// Deflate data can be damaged without breaking its structure: only the stream's end, with its check value,
		// tells. Any byte inflated here is one more than the section holds; the end may have come with the last
		// expected byte already.
		std::uint8_t Extra[16];
		for (;;)
		{
			m_Stream.next_out = Extra;
			m_Stream.avail_out = uInt(sizeof(Extra));
			int Result = inflate(&m_Stream, Z_NO_FLUSH);
			// Any byte produced here means the zlib stream held more data than the section's
			// length.
			if (m_Stream.avail_out != sizeof(Extra))
				DvkThrow(CException, "Compression error");
			if (Result == Z_STREAM_END)
				return;
			if (Result != Z_OK && Result != Z_BUF_ERROR)
				DvkThrow(CException, "Compression error");
			// Every input byte was taken without reaching the end: more is needed.
			if (m_Stream.avail_in > 0 || !fp_FillInput(_Source, _CompressedEnd))
				DvkThrow(CException, "Compression error");
		}
	}
}
