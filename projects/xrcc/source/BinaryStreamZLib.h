#pragma once
// A binary stream over one zlib-compressed section of another stream. Section: u64 (bit 63: extended header;
// bits 0-62: uncompressed length L), with bit 63 then u32 version 1 and u64 section size S (from the section start
// to the end of the compressed data); then one zlib stream of L bytes. Without bit 63 the compressed data runs to
// the end of the underlying stream (read only). Integers in the underlying stream's byte order.
//
// Reading goes forward only, one 4096-byte block buffered; a position before that block is refused rather than
// re-inflated from the start. Nothing else may move the underlying stream while a section is open.
#include "projects/xrcc/source/CompressZLib.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/stream/source/BinaryStream.h"

#include <cstdint>
#include <cstring>

namespace NXRCC
{
	template <typename t_CStream>
	class TCBinaryStream_ZLib : public t_CStream
	{
	public:
		static constexpr std::int32_t mc_OpenRead = 4;
		static constexpr std::int32_t mc_OpenWrite = 8;
		static constexpr mint mc_BlockSize = 4096;
		static constexpr std::uint64_t mc_ExtendedHeader = std::uint64_t(1) << 63;
		static constexpr mint mc_ExtendedHeaderSize = 20;

		// Function texts of the exceptions, naming the instantiation over the framework's stream interface.
		static constexpr char const *mc_pFunction_f_Open = "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::f_Open";
		static constexpr char const *mc_pFunction_f_ConsumeBytes =
			"NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::f_ConsumeBytes";
		static constexpr char const *mc_pFunction_f_FeedBytes = "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::f_FeedBytes";
		static constexpr char const *mc_pFunction_f_SetLength = "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::f_SetLength";
		static constexpr char const *mc_pFunction_fp_PrepareBlock =
			"NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::fp_PrepareBlock";
		static constexpr char const *mc_pFunction_fp_WriteChunk = "NXRCC::TCBinaryStream_ZLib<class NDvk::NStream::CBinaryStreamDefault>::fp_WriteChunk";

		TCBinaryStream_ZLib() : m_pCompressor(CCompress_ZLib_Internal::fs_Create(9)) {}

		// Closes (completing the header of a written section) and frees the compressor. Errors of that last write
		// are lost here: writers call f_Close themselves.
		~TCBinaryStream_ZLib() override
		{
			try
			{
				f_Close();
			}
			catch (...)
			{
			}
			CCompress_ZLib_Internal::fs_Destroy(m_pCompressor);
		}

		// Opens the section at _Stream's position for reading (mc_OpenRead: reads the header) or writing
		// (mc_OpenWrite: writes a placeholder header that f_Close completes).
		void f_Open(t_CStream &_Stream, std::int32_t _Mode)
		{
			f_Close();
			m_pStream = &_Stream;
			m_OpenMode = _Mode;
			m_SectionStart = _Stream.f_GetPosition();
			m_ProcessedEnd = 0;
			m_Position = 0;
			if (_Mode == mc_OpenRead)
			{
				std::uint64_t Header = _Stream.template f_ConsumeInteger<std::uint64_t>();
				if (!(Header & mc_ExtendedHeader))
				{
					m_Length = mint(Header);
					m_CompressedEnd = _Stream.f_GetLength();
					return;
				}
				m_Length = mint(Header & ~mc_ExtendedHeader);
				if (_Stream.template f_ConsumeInteger<std::uint32_t>() != 1)
					DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_f_Open, "Invalid zlib stream version");
				std::uint64_t SectionSize = _Stream.template f_ConsumeInteger<std::uint64_t>();
				m_CompressedEnd = m_SectionStart + mint(SectionSize);
			}
			else if (_Mode == mc_OpenWrite)
			{
				// Bytes skipped inside a block read back as zeros.
				std::memset(m_Block, 0, sizeof(m_Block));
				_Stream.f_FeedInteger(std::uint64_t(0));
				_Stream.f_FeedInteger(std::uint32_t(1));
				_Stream.f_FeedInteger(std::uint64_t(0));
			}
			else
				DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_f_Open, "You must open the file either with read or write access not both at the same time");
		}

		// Completes a written section (finishes the zlib stream, writes the header) and returns to closed.
		void f_Close()
		{
			if (m_OpenMode == mc_OpenWrite && m_pStream)
			{
				if (m_Length > m_ProcessedEnd)
				{
					m_pCompressor->f_FeedBytes(*m_pStream, m_Block, m_Length - m_ProcessedEnd, CCompress_ZLib_Internal::mc_Flush_Finish);
					m_ProcessedEnd = m_Length;
				}
				mint End = m_pStream->f_GetPosition();
				m_pStream->f_SetPosition(m_SectionStart);
				m_pStream->f_FeedInteger(std::uint64_t(m_Length) | mc_ExtendedHeader);
				m_pStream->f_FeedInteger(std::uint32_t(1));
				m_pStream->f_FeedInteger(std::uint64_t(End - m_SectionStart));
				m_pStream->f_SetPosition(End);
			}
			m_pStream = nullptr;
			m_OpenMode = 0;
			m_ProcessedEnd = 0;
			m_Position = 0;
			m_Length = 0;
			m_CompressedEnd = 0;
			m_pCompressor = CCompress_ZLib_Internal::fs_Reset(m_pCompressor);
		}

		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			if (m_OpenMode != mc_OpenWrite)
				DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_f_FeedBytes, "File was not opened for write.");
			auto const *pData = static_cast<std::uint8_t const *>(_pData);
			umint Left = _nBytes;
			while (Left > 0)
			{
				mint Offset = fp_WriteChunk(m_Position);
				umint Copy = umint(mc_BlockSize - Offset) < Left ? umint(mc_BlockSize - Offset) : Left;
				std::memcpy(m_Block + Offset, pData, Copy);
				pData += Copy;
				Left -= Copy;
				m_Position += mint(Copy);
				if (m_Position > m_Length)
					m_Length = m_Position;
			}
		}

		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			if (m_OpenMode != mc_OpenRead)
				DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_f_ConsumeBytes, "File was not opened for read.");
			if (m_Position < 0 || _nBytes > umint(m_Length) || m_Position > m_Length - mint(_nBytes))
				DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_f_ConsumeBytes, "Would read past end of file.");
			auto *pData = static_cast<std::uint8_t *>(_pData);
			umint Left = _nBytes;
			while (Left > 0)
			{
				mint Offset = fp_PrepareBlock(m_Position);
				umint Copy = umint(mc_BlockSize - Offset) < Left ? umint(mc_BlockSize - Offset) : Left;
				std::memcpy(pData, m_Block + Offset, Copy);
				pData += Copy;
				Left -= Copy;
				m_Position += mint(Copy);
			}
		}

		bool f_IsValid() override { return m_pStream && m_pStream->f_IsValid(); }
		bool f_IsAtEndOfStream() override { return m_Position == m_Length; }
		mint f_GetPosition() override { return m_Position; }
		void f_SetPosition(mint _Position) override { m_Position = _Position; }
		void f_SetPositionFromEnd(mint _Offset) override { m_Position = m_Length - _Offset; }
		void f_AddPosition(mint _Delta) override { m_Position += _Delta; }
		bool f_IsValidReadPosition(mint _Position) override { return _Position >= 0 && _Position < m_Length; }
		// Write mode: ends the zlib stream with the unprocessed rest of the current block; nothing may be written
		// after it. Read mode: nothing to do.
		void f_Flush(bool _bFlag) override
		{
			if (m_OpenMode != mc_OpenWrite || !m_pStream || m_Length <= m_ProcessedEnd)
				return;
			m_pCompressor->f_FeedBytes(*m_pStream, m_Block, m_Length - m_ProcessedEnd, CCompress_ZLib_Internal::mc_Flush_Finish);
			m_ProcessedEnd = m_Length;
		}
		void f_SetCacheSize(mint _Size) override
		{
			if (m_pStream)
				m_pStream->f_SetCacheSize(_Size);
		}
		mint f_GetLength() override { return m_Length; }
		void f_SetLength(mint _Length) override { DvkThrowFunction(NDvk::NException::CException, mc_pFunction_f_SetLength, "Not supported"); }

		// The section start in the underlying stream, and the end of its compressed data (reading).
		mint f_GetSectionStart() const { return m_SectionStart; }
		mint f_GetCompressedEnd() const { return m_CompressedEnd; }

	private:
		// Makes the block of read position _Position current, inflating (and dropping) the blocks before it;
		// returns the offset in the block.
		mint fp_PrepareBlock(mint _Position)
		{
			if (m_ProcessedEnd > 0)
			{
				mint BufferStart = (m_ProcessedEnd - 1) & ~(mc_BlockSize - 1);
				if (_Position >= BufferStart && _Position < m_ProcessedEnd)
					return _Position & (mc_BlockSize - 1);
				if (_Position < BufferStart)
					DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_fp_PrepareBlock, "Cannot seek backwards in stream");
			}
			mint BlockEnd = (_Position & ~(mc_BlockSize - 1)) + mc_BlockSize;
			mint Target = m_Length < BlockEnd ? m_Length : BlockEnd;
			while (m_ProcessedEnd < Target)
			{
				mint Count = m_Length - m_ProcessedEnd < mc_BlockSize ? m_Length - m_ProcessedEnd : mc_BlockSize;
				m_ProcessedEnd += Count;
				m_pCompressor->f_ConsumeBytes(*m_pStream, m_CompressedEnd, m_Block, Count);
				// The last block is handed out only once the zlib stream has ended there and its check value held.
				if (m_ProcessedEnd == m_Length)
					m_pCompressor->f_FinishInflate(*m_pStream, m_CompressedEnd);
			}
			return _Position & (mc_BlockSize - 1);
		}

		// Makes the block of write position _Position current, deflating the full blocks before it; a write that
		// would pass a block never filled raises "Internal error".
		mint fp_WriteChunk(mint _Position)
		{
			if (_Position < m_ProcessedEnd)
				DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_fp_PrepareBlock, "Cannot seek backwards in stream");
			if (_Position < m_ProcessedEnd + mc_BlockSize)
				return _Position & (mc_BlockSize - 1);
			mint Target = _Position & ~(mc_BlockSize - 1);
			while (m_ProcessedEnd < Target)
			{
				mint Count = m_Length - m_ProcessedEnd < mc_BlockSize ? m_Length - m_ProcessedEnd : mc_BlockSize;
				if (Count < mc_BlockSize)
					DvkThrowFunction(NDvk::NFile::CExceptionFile, mc_pFunction_fp_WriteChunk, "Internal error");
				m_pCompressor->f_FeedBytes(*m_pStream, m_Block, Count, CCompress_ZLib_Internal::mc_Flush_None);
				m_ProcessedEnd += Count;
				std::memset(m_Block, 0, sizeof(m_Block));
			}
			return _Position & (mc_BlockSize - 1);
		}

		CCompress_ZLib_Internal *m_pCompressor;
		t_CStream *m_pStream = nullptr;
		std::int32_t m_OpenMode = 0;
		mint m_SectionStart = 0;
		mint m_ProcessedEnd = 0;
		mint m_Position = 0;
		mint m_Length = 0;
		mint m_CompressedEnd = 0;
		std::uint8_t m_Block[mc_BlockSize];
	};
}
