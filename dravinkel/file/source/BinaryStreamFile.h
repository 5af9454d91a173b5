#pragma once
// Binary streams over a cached file object: every operation from f_FeedBytes to f_SetLength goes to the file
// (f_Write, f_Read, open test, end test, positions, flush, cache size, length); integers are 4-byte little-endian.
#include "dravinkel/file/source/File.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/stream/source/BinaryStream.h"

namespace NDvk::NFile
{
	// The forwarding operations over a file reached through fp_GetFile of the derived class.
	template <typename t_CDerived>
	class TCBinaryStreamFileBase : public NStream::CBinaryStreamDefault
	{
	public:
		void f_FeedBytes(void const *_pData, umint _nBytes) override
		{
			fp_File().f_Write(_pData, _nBytes);
		}
		void f_ConsumeBytes(void *_pData, umint _nBytes) override
		{
			fp_File().f_Read(_pData, _nBytes);
		}
		bool f_IsValid() override
		{
			return fp_File().f_IsOpen();
		}
		bool f_IsAtEndOfStream() override
		{
			return fp_File().f_IsAtEndOfFile();
		}
		mint f_GetPosition() override
		{
			return fp_File().f_GetPosition();
		}
		void f_SetPosition(mint _Position) override
		{
			fp_File().f_SetPosition(_Position);
		}
		// The length plus _Offset (0 is the end), as CFile::f_SetPositionFromEnd.
		void f_SetPositionFromEnd(mint _Offset) override
		{
			fp_File().f_SetPositionFromEnd(_Offset);
		}
		void f_AddPosition(mint _Delta) override
		{
			fp_File().f_AddPosition(_Delta);
		}
		bool f_IsValidReadPosition(mint _Position) override
		{
			return fp_File().f_IsValidReadPosition(_Position);
		}
		// The flag is CFile::f_Flush's cache-only flag.
		void f_Flush(bool _bCacheOnly) override
		{
			fp_File().f_Flush(_bCacheOnly);
		}
		void f_SetCacheSize(mint _Size) override
		{
			fp_File().f_SetCacheSize(_Size);
		}
		mint f_GetLength() override
		{
			return fp_File().f_GetLength();
		}
		void f_SetLength(mint _Length) override
		{
			fp_File().f_SetLength(_Length);
		}

	private:
		CFile &fp_File()
		{
			return static_cast<t_CDerived *>(this)->fp_GetFile();
		}
	};

	// A stream that owns its file. Destroying it closes the file without rethrowing; call m_File.f_Close(true)
	// first to see a failure of the last write.
	class CBinaryStreamFile : public TCBinaryStreamFileBase<CBinaryStreamFile>
	{
	public:
		CBinaryStreamFile() = default;
		// Opens _Path with _Flags (EFileOpen).
		CBinaryStreamFile(NStr::CStr const &_Path, std::uint32_t _Flags)
		{
			m_File.f_Open(_Path, _Flags);
		}
		~CBinaryStreamFile() override
		{
			m_File.f_Close(false);
		}

		CFile &fp_GetFile()
		{
			return m_File;
		}

		CFile m_File;
	};

	// A stream over a file owned elsewhere, which must outlive the stream.
	class CBinaryStreamFilePtr : public TCBinaryStreamFileBase<CBinaryStreamFilePtr>
	{
	public:
		explicit CBinaryStreamFilePtr(CFile &_File) noexcept : m_pFile(&_File)
		{
		}

		CFile &fp_GetFile()
		{
			return *m_pFile;
		}

		CFile *m_pFile;
	};

	// The shared file stream handed out by the disk file system: an intrusive count (references minus one) and its
	// own file; the last release closes the file and frees the object.
	class CBinaryStreamFileShared : public TCBinaryStreamFileBase<CBinaryStreamFileShared>
	{
	public:
		CBinaryStreamFileShared() = default;
		~CBinaryStreamFileShared() override
		{
			m_File.f_Close(false);
		}

		CFile &fp_GetFile()
		{
			return m_File;
		}

		NPtr::CRefCountIntrusive m_RefCount;
		CFile m_File;

		// A new stream over _Path opened with _Flags, with one owner.
		static NPtr::TCSharedPointer<CBinaryStreamFileShared> fs_Open(NStr::CStr const &_Path, std::uint32_t _Flags)
		{
			NPtr::TCSharedPointer<CBinaryStreamFileShared> pStream = NPtr::fg_MakeShared<CBinaryStreamFileShared>();
			pStream->m_File.f_Open(_Path, _Flags);
			return pStream;
		}
	};
}
