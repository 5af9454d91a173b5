#pragma once
// One zlib compressor (zlib wrapper, 15-bit window): deflates into a sink stream or inflates from a source stream,
// through a 4096-byte buffer. A compressor works in one direction for its whole life; fs_Reset gives a fresh one.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/stream/source/BinaryStream.h"

#include <cstdint>
#include <zlib.h>

namespace NXRCC
{
	class CCompress_ZLib_Internal
	{
	public:
		static constexpr mint mc_BufferSize = 4096;
		static constexpr std::int32_t mc_Mode_Idle = 0;
		static constexpr std::int32_t mc_Mode_Deflate = 1;
		static constexpr std::int32_t mc_Mode_Inflate = 2;
		static constexpr std::int32_t mc_Flush_None = 0;
		static constexpr std::int32_t mc_Flush_Sync = 1;
		static constexpr std::int32_t mc_Flush_Finish = 2;

		std::int32_t m_Level = 9;
		std::int32_t m_Mode = mc_Mode_Idle;
		z_stream m_Stream;
		std::uint8_t m_Buffer[mc_BufferSize];

		// A new idle compressor on the framework heap.
		static CCompress_ZLib_Internal *fs_Create(std::int32_t _Level = 9);
		// Ends the zlib state in use, frees the compressor and returns a new idle one with the same level.
		static CCompress_ZLib_Internal *fs_Reset(CCompress_ZLib_Internal *_pCompressor);
		// Ends the zlib state in use and frees the compressor; null does nothing.
		static void fs_Destroy(CCompress_ZLib_Internal *_pCompressor) noexcept;

		// Deflates _nBytes bytes; output reaches _Sink in pieces of 4096 bytes, and at a flush (sync or finish) in
		// pieces of at most 4096. Finish ends the zlib stream.
		void f_FeedBytes(NDvk::NStream::CBinaryStreamDefault &_Sink, void const *_pData, mint _nBytes, std::int32_t _Flush);
		// Inflates exactly _nBytes bytes, reading compressed input at the source's position up to _CompressedEnd
		// (0: the source's length). Raises CException "Ran out of compressed data" when the data ends first.
		void f_ConsumeBytes(NDvk::NStream::CBinaryStreamDefault &_Source, mint _CompressedEnd, void *_pOut, mint _nBytes);
		// After the last expected byte has been inflated: reads on to the end of the zlib stream, whose check value
		// must match and which must hold no further data. Raises CException "Compression error" otherwise.
		void f_FinishInflate(NDvk::NStream::CBinaryStreamDefault &_Source, mint _CompressedEnd);

	private:
		CCompress_ZLib_Internal() = default;
		void fp_End() noexcept;
		// Begins inflating unless it has begun; the function text names the caller in its exceptions.
		void fp_StartInflate(char const *_pFunction);
		// Refills the input from the source when it is used up; false when the compressed data has ended.
		bool fp_FillInput(NDvk::NStream::CBinaryStreamDefault &_Source, mint _CompressedEnd);
	};
}
