#pragma once
// CKXS_ContainerFileStream: the stream a container engine lies on when its container is a disk file. The engine
// touches the file in cluster-sized pieces all over the place (the root header, chain and free records, data), and
// a container of 1 KB clusters would cost system calls for every cluster. This stream keeps 64 aligned blocks of
// 64 KiB in memory, least recently used out first, and writes a dirty block back as one piece when it leaves or on
// f_Flush. A block that lies past what the file holds on disk is not read: it starts as zeros.
//
// The file (not owned) should be opened with EFileOpen_NoCache, so that its own block cache does not sit between;
// while the stream lives nothing else may read or write it. One thread at a time.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/stream/source/BinaryStream.h"

#include <cstdint>

class CKXS_ContainerFileStream : public NDvk::NStream::CBinaryStreamDefault
{
public:
	static constexpr mint mc_BlockSize = 0x10000;
	static constexpr mint mc_nBlocks = 64;

	// Over an open file; its length is read now.
	explicit CKXS_ContainerFileStream(NDvk::NFile::CFile &_File);
	// Writes back what is dirty; failures are swallowed (call f_Flush first to see them).
	~CKXS_ContainerFileStream() override;

	void f_FeedBytes(void const *_pData, umint _nBytes) override;
	// Throws CExceptionFile "Read call would have read past end of file" beyond the length.
	void f_ConsumeBytes(void *_pData, umint _nBytes) override;
	bool f_IsValid() override;
	bool f_IsAtEndOfStream() override;
	mint f_GetPosition() override;
	void f_SetPosition(mint _Position) override;
	void f_SetPositionFromEnd(mint _Offset) override;
	void f_AddPosition(mint _Delta) override;
	bool f_IsValidReadPosition(mint _Position) override;
	// Writes every dirty block, lowest first, then flushes the file (the flag as CFile::f_Flush's).
	void f_Flush(bool _bCacheOnly) override;
	// The blocks are fixed: a size hint changes nothing.
	void f_SetCacheSize(mint _Size) override;
	mint f_GetLength() override;
	void f_SetLength(mint _Length) override;

	// A read-only stream refuses writes with CExceptionFile and never writes or flushes the file.
	bool m_bReadOnly = false;

private:
	struct CBlock
	{
		mint m_Index = -1;
		std::uint64_t m_LastUse = 0;
		bool m_bDirty = false;
		NDvk::NContainer::TCVector<std::uint8_t> m_Data;
	};

	// The block of that index, loaded unless _bWhole (the caller overwrites all of it).
	CBlock &fp_GetBlock(mint _Index, bool _bWhole);
	void fp_WriteBack(CBlock &_Block);
	void fp_CheckWritable();

	NDvk::NFile::CFile *mp_pFile;
	mint mp_Position = 0;
	mint mp_Length = 0;
	// The bytes the file holds on disk; blocks past them read as zeros without a system call.
	mint mp_DiskLength = 0;
	std::uint64_t mp_UseCounter = 0;
	CBlock *mp_pLast = nullptr;
	CBlock mp_Blocks[mc_nBlocks];
};
