// Reading text files: the byte-order mark decides the encoding; text inside the program is UTF-8.
#include "dravinkel/file/source/File.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/stream/source/BinaryStream.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

namespace NDvk::NFile
{
	namespace
	{
		enum class EEncoding
		{
			UTF32LE,
			UTF32BE,
			UTF8,
			UTF16LE,
			UTF16BE,
			None
		};

		// Scratch buffers live on the heap of the result.
		template <typename t_CStr, typename t_CElement>
		using TCBuffer = NContainer::TCVector<t_CElement,
			std::conditional_t<t_CStr::CTraits::CParams::mc_bTracked, NMem::CAllocator_Heap, NMem::CAllocator_NonTrackedHeap>>;

		// Reads _nUnits whole code units, swaps each when the mark said big-endian, the host being
		// little-endian, then converts them into the result string.
		template <typename t_CStr, typename t_CUnit>
		t_CStr fg_ReadUnits(NStream::CBinaryStreamDefault &_Stream, mint _nUnits, bool _bSwap)
		{
			TCBuffer<t_CStr, t_CUnit> Units;
			if (_nUnits <= 0)
				return {};
			Units.f_SetLen(_nUnits);
			_Stream.f_ConsumeBytes(Units.f_GetArray(), umint(_nUnits) * sizeof(t_CUnit));
			t_CUnit *pUnits = Units.f_GetArray();
			if (_bSwap)
			{
				for (mint i = 0; i < _nUnits; ++i)
				{
					// The unit size picks a 16- or 32-bit swap at compile time.
					if constexpr (sizeof(t_CUnit) == 2)
						pUnits[i] = t_CUnit(__builtin_bswap16(std::uint16_t(pUnits[i])));
					else
						pUnits[i] = t_CUnit(__builtin_bswap32(std::uint32_t(pUnits[i])));
				}
			}
			return NSys::fg_ConvertStr<t_CStr>(pUnits, _nUnits);
		}

		// The bytes as they are, read straight into the string's block.
		template <typename t_CStr>
		t_CStr fg_ReadUTF8(NStream::CBinaryStreamDefault &_Stream, mint _nBytes)
		{
			t_CStr Result;
			if (_nBytes <= 0)
				return Result;
			// One byte beyond the content for the terminator written below.
			Result.f_Reserve(_nBytes + 1);
			try
			{
				_Stream.f_ConsumeBytes(Result.fp_GetMutableChars(), umint(_nBytes));
			}
			catch (...)
			{
				Result.f_Clear();
				throw;
			}
			Result.fp_GetMutableChars()[_nBytes] = 0;
			// The length is set only once the bytes and the terminator are in place.
			Result.fp_FinishWrite(_nBytes);
			return Result;
		}

		template <typename t_CStr>
		t_CStr fg_ReadAnsi(NStream::CBinaryStreamDefault &_Stream, mint _nBytes)
		{
			if (_nBytes <= 0)
				return {};
			TCBuffer<t_CStr, char> Bytes;
			Bytes.f_SetLen(_nBytes);
			_Stream.f_ConsumeBytes(Bytes.f_GetArray(), umint(_nBytes));
			// The conversion takes an int length, so content beyond that range throws a length
			// exception.
			if (_nBytes > 0x7FFFFFFF)
				NStr::NPrivate::fg_ThrowLengthException("NDvk::NFile::CFile::fs_ReadTextFileDetectBOM");
			// The first call with no output buffer asks for the wide length; the second fills a
			// buffer of that size. CP_ACP is the system's current ANSI code page.
			int nWide = MultiByteToWideChar(CP_ACP, 0, Bytes.f_GetArray(), int(_nBytes), nullptr, 0);
			TCBuffer<t_CStr, wchar_t> Wide;
			if (nWide > 0)
			{
				Wide.f_SetLen(nWide);
				nWide = MultiByteToWideChar(CP_ACP, 0, Bytes.f_GetArray(), int(_nBytes), Wide.f_GetArray(), nWide);
			}
			// With non-empty input a zero count from either call is a failure, reported with the
			// system's text for GetLastError.
			if (nWide <= 0)
			{
				DWORD Error = GetLastError();
				DvkThrow(NException::CExceptionSystemImplementation,
					NStr::fg_Format("Windows returned an error from MultiByteToWideChar: {}", NSys::fg_GetWindowsErrorText(Error)));
			}
			return NSys::fg_ConvertStr<t_CStr>(Wide.f_GetArray(), mint(nWide));
		}

		template <typename t_CStr>
		t_CStr fg_ReadText(NStream::CBinaryStreamDefault &_Stream, bool _bRawUTF8)
		{
			// Reads from the current position to the end, so a stream already advanced past a
			// header is read from there.
			mint Start = _Stream.f_GetPosition();
			mint nBytes = _Stream.f_GetLength() - Start;
			// A position past the end counts as no bytes.
			if (nBytes < 0)
				nBytes = 0;
			std::uint8_t Mark[4] = {};
			// Up to four bytes are taken to test for a mark; example: a three-byte stream EF BB BF
			// is UTF-8 with no content and gives an empty string.
			mint nMark = nBytes < 4 ? nBytes : 4;
			if (nMark > 0)
				_Stream.f_ConsumeBytes(Mark, umint(nMark));

			// The first row that matches decides: FF FE 00 00 is UTF-32, not UTF-16 followed by a NUL character.
			EEncoding Encoding = EEncoding::None;
			mint MarkLength = 0;
			if (nBytes >= 4 && Mark[0] == 0xFF && Mark[1] == 0xFE && Mark[2] == 0 && Mark[3] == 0)
				Encoding = EEncoding::UTF32LE, MarkLength = 4;
			else if (nBytes >= 4 && Mark[0] == 0 && Mark[1] == 0 && Mark[2] == 0xFE && Mark[3] == 0xFF)
				Encoding = EEncoding::UTF32BE, MarkLength = 4;
			else if (nBytes >= 3 && Mark[0] == 0xEF && Mark[1] == 0xBB && Mark[2] == 0xBF)
				Encoding = EEncoding::UTF8, MarkLength = 3;
			else if (nBytes >= 2 && Mark[0] == 0xFF && Mark[1] == 0xFE)
				Encoding = EEncoding::UTF16LE, MarkLength = 2;
			else if (nBytes >= 2 && Mark[0] == 0xFE && Mark[1] == 0xFF)
				Encoding = EEncoding::UTF16BE, MarkLength = 2;

			// Seeks back to just after the mark; with no mark MarkLength is 0 and the start is
			// restored, so the peeked bytes are read again as content.
			if (nMark > 0)
				_Stream.f_SetPosition(Start + MarkLength);
			mint nContent = nBytes - MarkLength;
			switch (Encoding)
			{
			case EEncoding::UTF32LE:
			case EEncoding::UTF32BE:
				// Whole units only: example, 10 content bytes in UTF-32 give 2 units and the last
				// 2 bytes stay unread.
				return fg_ReadUnits<t_CStr, char32_t>(_Stream, nContent / 4, Encoding == EEncoding::UTF32BE);
			case EEncoding::UTF16LE:
			case EEncoding::UTF16BE:
				return fg_ReadUnits<t_CStr, wchar_t>(_Stream, nContent / 2, Encoding == EEncoding::UTF16BE);
			case EEncoding::UTF8:
				return fg_ReadUTF8<t_CStr>(_Stream, nContent);
			case EEncoding::None:
				break;
			}
			// Without a mark the flag decides: the bytes taken as UTF-8 as they are, or converted
			// from the ANSI code page.
			if (_bRawUTF8)
				return fg_ReadUTF8<t_CStr>(_Stream, nContent);
			return fg_ReadAnsi<t_CStr>(_Stream, nContent);
		}
	}

	// The tracked and non-tracked variants differ only in the result type, whose heap the scratch
	// buffers follow.
	NStr::CStr CFile::fs_ReadTextFileDetectBOM(NStream::CBinaryStreamDefault &_Stream, bool _bRawUTF8)
	{
		return fg_ReadText<NStr::CStr>(_Stream, _bRawUTF8);
	}

	NStr::CStrNonTracked CFile::fs_ReadTextFileDetectBOMNonTracked(NStream::CBinaryStreamDefault &_Stream, bool _bRawUTF8)
	{
		return fg_ReadText<NStr::CStrNonTracked>(_Stream, _bRawUTF8);
	}
}
