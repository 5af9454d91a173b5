#pragma once
// Streams over files of a virtual file system: the public one over a handle, and the engine's own over an open file
// (directory data).
#include "dravinkel/file/source/VirtualFS.h"

namespace NDvk::NFile
{
	// The stream over a file opened into its handle with CVirtualFS::f_OpenFile. Every operation but f_IsValid,
	// f_SetCacheSize, f_GetMintSize, f_GetByteOrder and f_FeedFromStream throws "File is not open" without a file.
	class CBinaryStreamVirtualFSFile : public NStream::CBinaryStreamDefault
	{
	public:
		CBinaryStreamVirtualFSFile() = default;
		// Closes the handle, which writes the file's records when this was its last holder.
		~CBinaryStreamVirtualFSFile() override;

		void f_FeedBytes(void const *_pData, umint _nBytes) override;
		// "Read would read past end of file" beyond the size.
		void f_ConsumeBytes(void *_pData, umint _nBytes) override;
		bool f_IsValid() override;
		bool f_IsAtEndOfStream() override;
		mint f_GetPosition() override;
		// No bound test: a write beyond the end extends the file.
		void f_SetPosition(mint _Position) override;
		// Position = size + _Offset (negative moves back from the end).
		void f_SetPositionFromEnd(mint _Offset) override;
		void f_AddPosition(mint _Delta) override;
		bool f_IsValidReadPosition(mint _Position) override;
		// Writes the file's records back; the next access walks its chain from the first record.
		void f_Flush(bool _bFlag) override;
		void f_SetCacheSize(mint _Size) override;
		mint f_GetLength() override;
		void f_SetLength(mint _Length) override;

		// The handle to open the file into.
		CVirtualFS::CFile m_File;

	private:
		CVirtualFS::CFileInternal &fp_File();
		std::uint64_t mp_Position = 0;
	};

	// The engine's stream over an open file whose reference the user holds while the stream lives.
	class CBinaryStreamFileInternal : public NStream::CBinaryStreamDefault
	{
	public:
		explicit CBinaryStreamFileInternal(CVirtualFS::CFileInternal &_File) : mp_pFile(&_File) {}

		void f_FeedBytes(void const *_pData, umint _nBytes) override;
		void f_ConsumeBytes(void *_pData, umint _nBytes) override;
		bool f_IsValid() override { return true; }
		bool f_IsAtEndOfStream() override { return mp_Position == mp_pFile->f_GetSize(); }
		mint f_GetPosition() override { return mint(mp_Position); }
		void f_SetPosition(mint _Position) override { mp_Position = std::uint64_t(_Position); }
		void f_SetPositionFromEnd(mint _Offset) override { mp_Position = mp_pFile->f_GetSize() + std::uint64_t(_Offset); }
		void f_AddPosition(mint _Delta) override { mp_Position += std::uint64_t(_Delta); }
		bool f_IsValidReadPosition(mint _Position) override { return _Position >= 0 && std::uint64_t(_Position) < mp_pFile->f_GetSize(); }
		void f_Flush(bool _bFlag) override { mp_pFile->f_WriteBack(); }
		void f_SetCacheSize(mint _Size) override {}
		mint f_GetLength() override { return mint(mp_pFile->f_GetSize()); }
		void f_SetLength(mint _Length) override { mp_pFile->f_SetLength(std::uint64_t(_Length)); }

	private:
		CVirtualFS::CFileInternal *mp_pFile;
		std::uint64_t mp_Position = 0;
	};
}
