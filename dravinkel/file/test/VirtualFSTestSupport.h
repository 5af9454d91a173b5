/*
 * Shared helpers for the virtual-file-system tests. fg_FileError turns a thrown CExceptionFile
 * into its message so tests can compare errors as strings. The little-endian readers and writers
 * and the MD5 digest builders rebuild the container layout from raw bytes without going through
 * the engine. fg_CheckContainer uses them to walk a flushed container from the header, through the
 * directory tree, to the free list, and gives each cluster a single role. Tests that edit raw
 * bytes on purpose must call fg_ResealHeader or fg_ResealRecord afterwards, or the walk stops at
 * the changed digest.
 */
#pragma once
// Helpers of the virtual-file-system tests: raw container access independent of the engine, and a consistency walk
// that gives every cluster exactly one role.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/VirtualFSStream.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/cryptography/source/MD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace NVirtualFSTest
{
	using namespace NDvk;
	using CVirtualFS = NFile::CVirtualFS;

	// The message of the CExceptionFile that _fWork throws; "" when it throws nothing.
	template <typename tf_FWork>
	std::string fg_FileError(tf_FWork &&_fWork)
	{
		// Only CExceptionFile is caught, so any other exception passes through to the test and
		// fails it there.
		try
		{
			_fWork();
		}
		catch (NFile::CExceptionFile const &_Exception)
		{
			return _Exception.f_GetErrorStr().f_GetStr();
		}
		return "";
	}

	// Reads little-endian: the loop starts at byte 7 and shifts each lower byte in, so the bytes
	// 01 02 00 00 00 00 00 00 give 0x0201.
	inline std::uint64_t fg_U64(std::uint8_t const *_pData)
	{
		std::uint64_t Value = 0;
		for (int i = 7; i >= 0; --i)
			Value = (Value << 8) | _pData[i];
		return Value;
	}

	inline std::uint32_t fg_U32(std::uint8_t const *_pData)
	{
		// Reads 32 bits little-endian, in the same byte order as fg_U64.
		return std::uint32_t(_pData[0]) | (std::uint32_t(_pData[1]) << 8) | (std::uint32_t(_pData[2]) << 16) | (std::uint32_t(_pData[3]) << 24);
	}

	// Does the inverse of fg_U64 and writes the lowest byte first.
	inline void fg_SetU64(std::uint8_t *_pData, std::uint64_t _Value)
	{
		for (int i = 0; i < 8; ++i)
			_pData[i] = std::uint8_t(_Value >> (8 * i));
	}

	inline void fg_SetU32(std::uint8_t *_pData, std::uint32_t _Value)
	{
		for (int i = 0; i < 4; ++i)
			_pData[i] = std::uint8_t(_Value >> (8 * i));
	}

	// MD5 over: u32 tag, then (version > 258) u64 cluster and u32 version, then the body: built here from the
	// layout alone, not through the engine.
	inline std::string fg_Digest(std::uint32_t _Tag, std::uint64_t _Cluster, std::uint32_t _Version, std::uint8_t const *_pBody, size_t _nBody)
	{
		// The digest input always starts with the 4-byte tag. For versions above 258 it grows to
		// 16 bytes: the cluster at offset 4 and the version at offset 12. A record copied into
		// another cluster therefore no longer matches its stored digest.
		std::vector<std::uint8_t> Input(4);
		fg_SetU32(Input.data(), _Tag);
		if (_Version > 258)
		{
			Input.resize(16);
			fg_SetU64(Input.data() + 4, _Cluster);
			fg_SetU32(Input.data() + 12, _Version);
		}
		Input.insert(Input.end(), _pBody, _pBody + _nBody);
		auto Digest = NDataProcessing::fg_MD5(Input.data(), Input.size());
		// Returns the 16 digest bytes as a string, so they compare directly with fg_Stored.
		return std::string(reinterpret_cast<char const *>(Digest.m_Bytes), 16);
	}

	inline std::string fg_Stored(std::uint8_t const *_pRecord)
	{
		// The stored digest is the first 16 bytes of a record. For the header it is read at offset
		// 8.
		return std::string(reinterpret_cast<char const *>(_pRecord), 16);
	}

	inline std::string fg_HeaderDigest(std::uint8_t const *_pHeader)
	{
		// The header digest covers the 64 bytes from offset 24. fg_CheckContainer reads its fields
		// from that range: cluster size at 24, root directory record at 32, free list head at 40
		// and free count at 56.
		std::vector<std::uint8_t> Input(4 + 64);
		fg_SetU32(Input.data(), 0xA042132F);
		std::memcpy(Input.data() + 4, _pHeader + 24, 64);
		auto Digest = NDataProcessing::fg_MD5(Input.data(), Input.size());
		return std::string(reinterpret_cast<char const *>(Digest.m_Bytes), 16);
	}

	// Rewrites the header digest after a test changed header fields on purpose.
	inline void fg_ResealHeader(std::uint8_t *_pHeader)
	{
		std::string Digest = fg_HeaderDigest(_pHeader);
		// Writes the new digest to offset 8, the same place fg_CheckContainer reads it from.
		std::memcpy(_pHeader + 8, Digest.data(), 16);
	}

	// Rewrites a record's digest (version 259) after a test changed its fields on purpose.
	inline void fg_ResealRecord(std::uint8_t *_pRecord, std::uint32_t _Tag, std::uint64_t _Cluster, size_t _nBody)
	{
		// The body starts after the record's 16-byte digest. Version 259 is fixed here, matching
		// the version fg_CheckContainer checks with.
		std::string Digest = fg_Digest(_Tag, _Cluster, 259, _pRecord + 16, _nBody);
		std::memcpy(_pRecord, Digest.data(), 16);
	}

	inline std::string fg_Text(NStr::CStr const &_Text)
	{
		// Uses the explicit length, so embedded zero bytes are kept.
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// Writes a whole file through a stream.
	inline void fg_WriteFile(CVirtualFS &_FS, char const *_pPath, std::string const &_Data)
	{
		NFile::CBinaryStreamVirtualFSFile Stream;
		// Opens without mc_OpenFlag_KeepContents. The random test treats this call as replacing a
		// file's whole contents.
		_FS.f_OpenFile(Stream.m_File, _pPath, CVirtualFS::mc_OpenFlag_Write);
		if (!_Data.empty())
			Stream.f_FeedBytes(_Data.data(), _Data.size());
	}

	inline std::string fg_ReadFile(CVirtualFS &_FS, char const *_pPath)
	{
		NContainer::TCVector<std::uint8_t> Data;
		// Any read failure, such as a missing path or a directory, turns into the "<unreadable>"
		// marker that the tests compare against.
		if (!_FS.f_ReadFileToVector(_pPath, Data))
			return "<unreadable>";
		return std::string(reinterpret_cast<char const *>(Data.f_GetArray()), size_t(Data.f_GetLen()));
	}

	inline std::string fg_Pattern(size_t _Size, unsigned _Seed)
	{
		std::string Data(_Size, '\0');
		// Output is deterministic: the same size and seed always give the same bytes. The seed is
		// scrambled by a multiply so that neighbouring seeds start far apart. Each byte takes the
		// top 8 bits of a linear congruential step, whose low bits repeat quickly.
		std::uint32_t State = _Seed * 2654435761u + 1;
		for (char &Character : Data)
		{
			State = State * 1664525u + 1013904223u;
			Character = char(State >> 24);
		}
		return Data;
	}

	// Walks a flushed container from its raw bytes: every digest holds, every cluster but 0 has exactly one role,
	// directory sizes match their data, and the free list matches the header. Returns "" or the first fault.
	inline std::string fg_CheckContainer(std::uint8_t const *_pData, std::uint64_t _Length, std::map<std::string, std::string> *o_pFiles = nullptr)
	{
		// The header is checked first, because every later offset and size comes from it.
		if (fg_HeaderDigest(_pData) != fg_Stored(_pData + 8))
			return "header digest";
		// C is the cluster size. E is how many 8-byte data-cluster numbers fit in a chain record
		// after its 40-byte head. For example, C = 128 gives E = 11 and C = 1024 gives E = 123.
		std::uint64_t const C = fg_U64(_pData + 24);
		std::uint64_t const E = (C - 40) / 8;
		// A partial cluster at the end of the stream is not counted.
		std::uint64_t const nClusters = _Length / C;
		// Role codes: 0 unclaimed, 1 file or directory record, 2 chain record, 3 data cluster, 4
		// free. Cluster 0 holds the header and is never claimable.
		std::vector<int> Roles(nClusters, 0);
		// Rejects cluster 0, anything past the end, and any second claim. A chain that loops back
		// therefore stops at its first repeat instead of running forever.
		auto fClaim = [&](std::uint64_t _Cluster, int _Role) -> bool {
			if (_Cluster == 0 || _Cluster >= nClusters || Roles[_Cluster] != 0)
				return false;
			Roles[_Cluster] = _Role;
			return true;
		};
		std::string Fault;
		// Reads a file's data through its chain, claiming its clusters.
		auto fReadFile = [&](std::uint64_t _Record, std::string &o_Data, std::uint64_t &o_Attributes) -> bool {
			if (!fClaim(_Record, 1))
				return (Fault = "file record claimed twice"), false;
			std::uint8_t const *pRecord = _pData + _Record * C;
			// A file record's digest covers 80 bytes after the digest itself. Size sits at 64,
			// attributes at 72 (bit 0 marks a directory) and the first chain record at 80.
			if (fg_Digest(0x54EB5A03, _Record, 259, pRecord + 16, 80) != fg_Stored(pRecord))
				return (Fault = "file record digest"), false;
			std::uint64_t Size = fg_U64(pRecord + 64);
			o_Attributes = fg_U64(pRecord + 72);
			std::uint64_t Chain = fg_U64(pRecord + 80);
			std::uint64_t Index = 0;
			o_Data.clear();
			// Chain record fields: next record at 16, index of its first data cluster at 24, count
			// at 32, and the cluster numbers from 40.
			while (Chain)
			{
				if (!fClaim(Chain, 2))
					return (Fault = "chain record claimed twice"), false;
				std::uint8_t const *pChain = _pData + Chain * C;
				std::uint64_t Count = fg_U64(pChain + 32);
				// The index must equal the number of data clusters already read, so chain records
				// cannot be skipped or reordered.
				if (Count > E || fg_U64(pChain + 24) != Index)
					return (Fault = "chain record fields"), false;
				// Only the used part is digested: the 24 bytes of next, index and count plus 8
				// bytes per listed cluster.
				if (fg_Digest(0x8D8610E6, Chain, 259, pChain + 16, 24 + 8 * Count) != fg_Stored(pChain))
					return (Fault = "chain record digest"), false;
				for (std::uint64_t i = 0; i < Count; ++i)
				{
					std::uint64_t Cluster = fg_U64(pChain + 40 + 8 * i);
					if (!fClaim(Cluster, 3))
						return (Fault = "data cluster claimed twice"), false;
					// Whole clusters are appended. The tail beyond Size is cut off once the chain
					// ends.
					o_Data.append(reinterpret_cast<char const *>(_pData + Cluster * C), C);
				}
				Index += Count;
				std::uint64_t Next = fg_U64(pChain + 16);
				// Only the last chain record may be partly filled. Any earlier record must hold
				// exactly E clusters.
				if (Next && Count != E)
					return (Fault = "short chain record before the last"), false;
				Chain = Next;
			}
			// The data may run past Size by up to one cluster's tail, but may never fall short of
			// it.
			if (o_Data.size() < Size)
				return (Fault = "file shorter than its size"), false;
			o_Data.resize(Size);
			return true;
		};
		// A stack of (record cluster, path) pairs walks the tree depth-first without recursion,
		// starting from the root record named at header offset 32 with the path "".
		std::vector<std::pair<std::uint64_t, std::string>> Directories{{fg_U64(_pData + 32), ""}};
		while (!Directories.empty())
		{
			auto [Record, Path] = Directories.back();
			Directories.pop_back();
			std::string Data;
			std::uint64_t Attributes = 0;
			if (!fReadFile(Record, Data, Attributes))
				return Fault + " at " + Path;
			// A directory must have attribute bit 0 set and at least 28 bytes of data: its own
			// 16-byte digest, with the entry count at 24.
			if (!(Attributes & 1) || Data.size() < 28)
				return "directory expected at " + Path;
			auto const *pDirectory = reinterpret_cast<std::uint8_t const *>(Data.data());
			// Directory data has its own digest, separate from the record's, covering everything
			// after its first 16 bytes.
			if (fg_Digest(0x012F3862, Record, 259, pDirectory + 16, Data.size() - 16) != fg_Stored(pDirectory))
				return "directory data digest at " + Path;
			std::uint32_t Count = fg_U32(pDirectory + 24);
			size_t Offset = 28;
			for (std::uint32_t i = 0; i < Count; ++i)
			{
				if (Offset + 16 > Data.size())
					return "directory entries overrun at " + Path;
				std::uint64_t Entry = fg_U64(pDirectory + Offset);
				std::uint32_t Word = fg_U32(pDirectory + Offset + 8);
				if ((Word & 0xC0000000u) != 0x80000000u || fg_U32(pDirectory + Offset + 12) != 1)
					return "entry name form at " + Path;
				std::uint32_t Length = Word & 0x3FFFFFFF;
				std::string Name(Data.data() + Offset + 16, Length);
				Offset += 16 + Length;
				std::string Full = Path.empty() ? Name : Path + "/" + Name;
				std::uint8_t const *pEntryRecord = _pData + Entry * C;
				// The range is checked before the entry record's attributes are read through
				// pEntryRecord.
				if (Entry >= nClusters)
					return "entry outside the container at " + Full;
				// Subdirectories are pushed for later. Files are read and their clusters claimed
				// at once. A directory reached twice fails inside fReadFile as claimed twice.
				if (fg_U64(pEntryRecord + 72) & 1)
					Directories.push_back({Entry, Full});
				else
				{
					std::string FileData;
					std::uint64_t FileAttributes = 0;
					if (!fReadFile(Entry, FileData, FileAttributes))
						return Fault + " at " + Full;
					if (o_pFiles)
						(*o_pFiles)[Full] = FileData;
				}
			}
			// The entries must end exactly at the end of the directory data, with no trailing
			// bytes.
			if (Offset != Data.size())
				return "directory size differs from its data at " + Path;
		}
		// The free list starts at header offset 40. Each free record's digest covers 8 bytes, the
		// next pointer at offset 16. Its length must match the count at offset 56.
		std::uint64_t Free = fg_U64(_pData + 40);
		std::uint64_t nFree = 0;
		while (Free)
		{
			if (!fClaim(Free, 4))
				return "free cluster claimed twice";
			std::uint8_t const *pFree = _pData + Free * C;
			if (fg_Digest(0x052E5468, Free, 259, pFree + 16, 8) != fg_Stored(pFree))
				return "free record digest";
			++nFree;
			Free = fg_U64(pFree + 16);
		}
		if (nFree != fg_U64(_pData + 56))
			return "free count differs from the list";
		// After the tree and the free list are walked, any unclaimed cluster from 1 onward is
		// neither in use nor free.
		for (std::uint64_t i = 1; i < nClusters; ++i)
		{
			if (Roles[i] == 0)
				return "cluster " + std::to_string(i) + " belongs to nobody";
		}
		return "";
	}

	inline std::string fg_CheckContainer(NStream::CBinaryStreamMemory &_Stream, std::map<std::string, std::string> *o_pFiles = nullptr)
	{
		// Checks the whole contents of a memory stream through the raw-byte overload.
		return fg_CheckContainer(_Stream.f_GetData(), std::uint64_t(_Stream.f_GetLength()), o_pFiles);
	}
}
