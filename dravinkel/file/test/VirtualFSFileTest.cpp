// Open files of the virtual file system: cluster chains, growth and shrinking, the cluster cache, sharing and
// corruption of records.
#include "VirtualFSTestSupport.h"

using namespace NVirtualFSTest;

namespace
{
	class VirtualFSFile : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			m_FS.f_Create(m_Stream, 1024);
		}

		std::uint64_t f_Free()
		{
			return m_FS.f_GetRootHeader().m_FreeCount;
		}

		// A new file "f", open in m_Handle.
		CVirtualFS::CFileInternal &f_NewFile()
		{
			m_FS.f_OpenFile(m_Handle, "f", CVirtualFS::mc_OpenFlag_Write);
			return *m_Handle.f_GetInternal();
		}

		NStream::CBinaryStreamMemory m_Stream;
		CVirtualFS m_FS;
		CVirtualFS::CFile m_Handle;
	};
}

TEST_F(VirtualFSFile, WrittenDataSurvivesReopen)
{
	std::string Small = "hello";
	std::string Large = fg_Pattern(300 * 1024 + 17, 2);
	fg_WriteFile(m_FS, "small", Small);
	fg_WriteFile(m_FS, "large", Large);
	m_FS.f_Flush();
	std::map<std::string, std::string> Files;
	EXPECT_EQ("", fg_CheckContainer(m_Stream, &Files));
	EXPECT_TRUE(Small == Files["small"]);
	EXPECT_TRUE(Large == Files["large"]);

	CVirtualFS Reopened;
	Reopened.f_Open(m_Stream);
	EXPECT_TRUE(Small == fg_ReadFile(Reopened, "small"));
	EXPECT_TRUE(Large == fg_ReadFile(Reopened, "large"));
}

// Whole clusters move between file and stream directly unless the cache holds them: a cached (here pinned, dirty)
// cluster inside such a write must take the new bytes, or its later write-back would bring the old ones back.
TEST_F(VirtualFSFile, WholeClusterWritesAndCachedClustersAgree)
{
	CVirtualFS::CFileInternal &File = f_NewFile();
	std::string Old = fg_Pattern(512, 3);
	File.f_Write(Old.data(), 1024, Old.size());
	std::string New = fg_Pattern(3 * 1024 + 100, 4);
	File.f_Write(New.data(), 0, New.size());
	std::string Read(New.size(), '\0');
	File.f_Read(Read.data(), 0, Read.size());
	EXPECT_TRUE(New == Read);

	// And whole-cluster reads see a dirty cached cluster, not the stream's older bytes.
	std::string Patch = fg_Pattern(200, 5);
	File.f_Write(Patch.data(), 2048 + 10, Patch.size());
	New.replace(2048 + 10, Patch.size(), Patch);
	File.f_Read(Read.data(), 0, Read.size());
	EXPECT_TRUE(New == Read);

	m_Handle.f_Close();
	m_FS.f_Flush();
	std::map<std::string, std::string> Files;
	EXPECT_EQ("", fg_CheckContainer(m_Stream, &Files));
	EXPECT_TRUE(New == Files["f"]);
}

TEST_F(VirtualFSFile, ClustersTakenInFileOrder)
{
	std::uint64_t Before = f_Free();
	CVirtualFS::CFileInternal &File = f_NewFile();
	EXPECT_EQ(Before - 1, f_Free()); // the file record
	std::uint8_t Byte = 7;
	File.f_Write(&Byte, 0, 1);
	EXPECT_EQ(Before - 3, f_Free()); // first chain record and one data cluster
	m_Handle.f_Close();

	// 123 entries per 1 KB chain record: record, chain, 123 data clusters, chain, one data cluster.
	Before = f_Free();
	m_FS.f_OpenFile(m_Handle, "big", CVirtualFS::mc_OpenFlag_Write);
	CVirtualFS::CFileInternal &Big = *m_Handle.f_GetInternal();
	EXPECT_EQ(123u, m_FS.f_GetEntriesPerChain());
	std::string Data = fg_Pattern(123 * 1024 + 1, 3);
	Big.f_Write(Data.data(), 0, Data.size());
	EXPECT_EQ(Before - (1 + 1 + 123 + 1 + 1), f_Free());
	std::uint64_t Record = Big.f_GetRecordCluster();
	EXPECT_EQ(Record + 1, Big.m_Record.m_FirstChain);
	m_Handle.f_Close();
	m_FS.f_Flush();
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSFile, WriteFarBeyondTheEndAllocatesEveryIndex)
{
	CVirtualFS::CFileInternal &File = f_NewFile();
	std::uint8_t Byte = 1;
	File.f_Write(&Byte, 10 * 1024, 1);
	EXPECT_EQ(10u * 1024 + 1, File.f_GetSize());
	EXPECT_EQ(11u, File.m_Chain.m_Count);
	for (std::uint64_t i = 1; i < 11; ++i)
		EXPECT_EQ(File.m_Chain.m_Entries[0] + i, File.m_Chain.m_Entries[mint(i)]);
	std::uint8_t Back = 0;
	File.f_Read(&Back, 10 * 1024, 1);
	EXPECT_EQ(1, Back);
}

TEST_F(VirtualFSFile, ReadUpToTheSizeOnly)
{
	CVirtualFS::CFileInternal &File = f_NewFile();
	std::string Data = fg_Pattern(2000, 4);
	File.f_Write(Data.data(), 0, Data.size());
	std::string Back(2000, '\0');
	File.f_Read(Back.data(), 0, 2000);
	EXPECT_TRUE(Data == Back);
	EXPECT_EQ("Read would read past end of file", fg_FileError([&] { File.f_Read(Back.data(), 0, 2001); }));
	EXPECT_EQ("Read would read past end of file", fg_FileError([&] { File.f_Read(Back.data(), 2001, 0); }));
	// A count that wraps the end position around is refused as well.
	EXPECT_EQ("Read would read past end of file", fg_FileError([&] { File.f_Read(Back.data(), 10, ~std::uint64_t(0)); }));
}

TEST_F(VirtualFSFile, SetLengthFreesAndAllocates)
{
	CVirtualFS::CFileInternal &File = f_NewFile();
	std::string Data = fg_Pattern(5 * 1024, 5);
	File.f_Write(Data.data(), 0, Data.size());
	std::uint64_t Before = f_Free();
	File.f_SetLength(2 * 1024 + 1);
	EXPECT_EQ(Before + 2, f_Free());
	EXPECT_EQ(3u, File.m_Chain.m_Count);
	std::string Back(2 * 1024 + 1, '\0');
	File.f_Read(Back.data(), 0, Back.size());
	EXPECT_TRUE(Data.substr(0, Back.size()) == Back);

	File.f_SetLength(0);
	EXPECT_EQ(Before + 5 + 1, f_Free());
	EXPECT_EQ(0u, File.m_Record.m_FirstChain);

	Before = f_Free();
	File.f_SetLength(3 * 1024);
	EXPECT_EQ(Before - 5, f_Free()); // a chain record and the data clusters of indices 0 to 3
	EXPECT_EQ(3u * 1024, File.f_GetSize());
	m_Handle.f_Close();
	m_FS.f_Flush();
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSFile, ShrinkAcrossChainRecords)
{
	CVirtualFS::CFileInternal &File = f_NewFile();
	std::string Data = fg_Pattern(300 * 1024, 6);
	File.f_Write(Data.data(), 0, Data.size());
	for (std::uint64_t Length : {std::uint64_t(250 * 1024), std::uint64_t(123 * 1024), std::uint64_t(123 * 1024 - 1), std::uint64_t(1)})
	{
		File.f_SetLength(Length);
		std::string Back(size_t(Length), '\0');
		File.f_Read(Back.data(), 0, Length);
		EXPECT_TRUE(Data.substr(0, size_t(Length)) == Back) << Length;
	}
	m_Handle.f_Close();
	m_FS.f_Flush();
	std::map<std::string, std::string> Files;
	EXPECT_EQ("", fg_CheckContainer(m_Stream, &Files));
	EXPECT_EQ(Data.substr(0, 1), Files["f"]);
}

TEST_F(VirtualFSFile, ShrunkFileDropsItsPinnedClusters)
{
	// A shrink frees clusters the file still had pinned; the next file takes them. Writing the first file again
	// must not reach the other file's clusters.
	CVirtualFS::CFileInternal &File = f_NewFile();
	std::string Data = fg_Pattern(4 * 1024, 7);
	File.f_Write(Data.data(), 0, Data.size());
	File.f_SetLength(1024);
	std::string Other = fg_Pattern(4 * 1024, 8);
	fg_WriteFile(m_FS, "other", Other);
	File.f_Write(Data.data(), 0, Data.size());
	m_Handle.f_Close();
	EXPECT_TRUE(Other == fg_ReadFile(m_FS, "other"));
	EXPECT_TRUE(Data == fg_ReadFile(m_FS, "f"));
	m_FS.f_Flush();
	EXPECT_EQ("", fg_CheckContainer(m_Stream));
}

TEST_F(VirtualFSFile, OneObjectPerOpenFile)
{
	CVirtualFS::CFileInternal &File = f_NewFile();
	CVirtualFS::CFile Second;
	m_FS.f_OpenFile(Second, "f", CVirtualFS::mc_OpenFlag_Read);
	EXPECT_EQ(&File, Second.f_GetInternal());
	EXPECT_EQ(2u, File.m_RefCount);
	std::uint8_t Byte = 9;
	File.f_Write(&Byte, 0, 1);
	m_Handle.f_Close();
	// Still held: the record is not yet on disk.
	std::uint64_t Record = Second.f_GetInternal()->f_GetRecordCluster();
	m_FS.f_GetClusterCache().f_Flush();
	EXPECT_EQ(0u, fg_U64(m_Stream.f_GetData() + Record * 1024 + 64));
	Second.f_Close();
	EXPECT_EQ(1u, fg_U64(m_Stream.f_GetData() + Record * 1024 + 64));
}

TEST_F(VirtualFSFile, HandlesAreDetachedWhenTheFileSystemIsReattached)
{
	f_NewFile();
	NFile::CBinaryStreamVirtualFSFile Stream;
	m_FS.f_OpenFile(Stream.m_File, "f", CVirtualFS::mc_OpenFlag_Read);
	m_FS.f_Open(m_Stream);
	EXPECT_FALSE(m_Handle.f_IsOpen());
	EXPECT_EQ("File is not open", fg_FileError([&] { m_Handle.fp_CheckValid(); }));
	EXPECT_EQ("File is not open", fg_FileError([&] { Stream.f_GetLength(); }));
	m_Handle.f_Close(); // closing a detached handle does nothing
}

TEST_F(VirtualFSFile, ClusterCacheLimitAndWriteBack)
{
	auto &Cache = m_FS.f_GetClusterCache();
	m_FS.f_Flush();
	Cache.f_SetLimit(2);
	auto &A = Cache.f_GetCluster(10);
	auto &B = Cache.f_GetCluster(11);
	auto &C = Cache.f_GetCluster(12);
	EXPECT_EQ(3u, Cache.f_GetCount());
	Cache.f_ReleaseCluster(A);
	Cache.f_ReleaseCluster(B);
	Cache.f_ReleaseCluster(C);
	auto &D = Cache.f_GetCluster(13);
	// Room for one more is made from the back of the released ones: the first released goes first.
	EXPECT_EQ(nullptr, Cache.f_Find(10));
	EXPECT_EQ(nullptr, Cache.f_Find(11));
	EXPECT_NE(nullptr, Cache.f_Find(12));
	Cache.f_ReleaseCluster(D);

	// Taken twice and released once: not written; the last release writes it.
	auto &E = Cache.f_GetCluster(20);
	Cache.f_GetCluster(20);
	E.m_Data[500] = 0x5A;
	E.m_bDirty = 1;
	Cache.f_ReleaseCluster(E);
	EXPECT_NE(0x5A, m_Stream.f_GetData()[20 * 1024 + 500]);
	Cache.f_ReleaseCluster(E);
	EXPECT_EQ(0x5A, m_Stream.f_GetData()[20 * 1024 + 500]);
	EXPECT_EQ(0u, E.m_bDirty);
}

TEST_F(VirtualFSFile, DamagedRecordsGiveTheirErrorsAndLoseNothing)
{
	std::string Data = fg_Pattern(200 * 1024, 9);
	fg_WriteFile(m_FS, "keep", "kept");
	fg_WriteFile(m_FS, "f", Data);
	m_FS.f_Flush();
	std::uint64_t Record = 0;
	{
		CVirtualFS::CFile Handle;
		m_FS.f_OpenFile(Handle, "f", CVirtualFS::mc_OpenFlag_Read);
		Record = Handle.f_GetInternal()->f_GetRecordCluster();
	}
	std::uint64_t FirstChain = fg_U64(m_Stream.f_GetData() + Record * 1024 + 80);
	std::uint8_t *pSecondChain = m_Stream.f_GetData() + fg_U64(m_Stream.f_GetData() + FirstChain * 1024 + 16) * 1024;
	struct CCase
	{
		std::uint8_t *m_pByte;
		char const *m_pMessage;
	};
	CCase const Cases[] = {
		{m_Stream.f_GetData() + Record * 1024 + 70, "File record checksum failure"},
		{m_Stream.f_GetData() + FirstChain * 1024 + 100, "Cluster chain record checksum failure"},
		{pSecondChain + 20, "Cluster chain record checksum failure"},
		// A count beyond the record's room must not make the digest read past the cluster.
		{m_Stream.f_GetData() + FirstChain * 1024 + 39, "Cluster chain record checksum failure"},
	};
	for (CCase const &Case : Cases)
	{
		*Case.m_pByte ^= 0x40;
		{
			CVirtualFS FS;
			FS.f_Open(m_Stream);
			EXPECT_EQ(Case.m_pMessage, fg_FileError([&] {
				CVirtualFS::CFile Handle;
				FS.f_OpenFile(Handle, "f", CVirtualFS::mc_OpenFlag_Read);
				std::string Back(Data.size(), '\0');
				Handle.f_GetInternal()->f_Read(Back.data(), 0, Back.size());
			}));
			EXPECT_EQ("<unreadable>", fg_ReadFile(FS, "f"));
			EXPECT_EQ("kept", fg_ReadFile(FS, "keep"));
			EXPECT_TRUE(FS.f_Exists("f"));
		}
		*Case.m_pByte ^= 0x40;
		CVirtualFS FS;
		FS.f_Open(m_Stream);
		EXPECT_TRUE(Data == fg_ReadFile(FS, "f"));
	}
}

TEST_F(VirtualFSFile, ChainRecordsOutOfPlaceAreRefused)
{
	std::string Data = fg_Pattern(300 * 1024, 10);
	fg_WriteFile(m_FS, "f", Data);
	m_FS.f_Flush();
	CVirtualFS::CFile Handle;
	m_FS.f_OpenFile(Handle, "f", CVirtualFS::mc_OpenFlag_Read);
	std::uint64_t Record = Handle.f_GetInternal()->f_GetRecordCluster();
	Handle.f_Close();
	m_FS.f_Open(m_Stream);
	std::uint8_t *pData = m_Stream.f_GetData();
	std::uint64_t First = fg_U64(pData + Record * 1024 + 80);
	std::uint64_t Second = fg_U64(pData + First * 1024 + 16);
	std::uint64_t Third = fg_U64(pData + Second * 1024 + 16);
	ASSERT_NE(0u, Third);
	std::string Saved(reinterpret_cast<char const *>(pData + Second * 1024), 1024);
	{
		// The second record points back to the first: a loop whose digests all verify.
		fg_SetU64(pData + Second * 1024 + 16, First);
		fg_ResealRecord(pData + Second * 1024, 0x8D8610E6, Second, 24 + 8 * 123);
		CVirtualFS FS;
		FS.f_Open(m_Stream);
		EXPECT_EQ("Cluster chain error", fg_FileError([&] {
			CVirtualFS::CFile Looping;
			FS.f_OpenFile(Looping, "f", CVirtualFS::mc_OpenFlag_Read);
			std::uint8_t Byte;
			Looping.f_GetInternal()->f_Read(&Byte, 250 * 1024, 1);
		}));
		std::memcpy(pData + Second * 1024, Saved.data(), 1024);
	}
	{
		// A data entry naming the root header.
		fg_SetU64(pData + Second * 1024 + 40, 0);
		fg_ResealRecord(pData + Second * 1024, 0x8D8610E6, Second, 24 + 8 * 123);
		CVirtualFS FS;
		FS.f_Open(m_Stream);
		EXPECT_EQ("Cluster chain error", fg_FileError([&] {
			CVirtualFS::CFile Damaged;
			FS.f_OpenFile(Damaged, "f", CVirtualFS::mc_OpenFlag_Read);
			std::uint8_t Byte;
			Damaged.f_GetInternal()->f_Read(&Byte, 123 * 1024, 1);
		}));
		std::memcpy(pData + Second * 1024, Saved.data(), 1024);
	}
	EXPECT_EQ(fg_HeaderDigest(pData), fg_Stored(pData + 8));
	CVirtualFS FS;
	FS.f_Open(m_Stream);
	EXPECT_TRUE(Data == fg_ReadFile(FS, "f"));
}

TEST(VirtualFSVersion, OlderContainersHashWithoutPlace)
{
	// A version 258 container: records hash tag and body only, so a record copied to another cluster verifies.
	NStream::CBinaryStreamMemory Stream;
	{
		CVirtualFS FS;
		FS.f_Create(Stream, 1024);
		fg_WriteFile(FS, "f", "data");
	}
	std::uint8_t *pData = Stream.f_GetData();
	pData[7] = '2';
	auto fReseal = [&](std::uint64_t _Cluster, std::uint32_t _Tag, size_t _nBody) {
		std::string Digest = fg_Digest(_Tag, _Cluster, 258, pData + _Cluster * 1024 + 16, _nBody);
		std::memcpy(pData + _Cluster * 1024, Digest.data(), 16);
	};
	fReseal(1, 0x54EB5A03, 80);
	fReseal(2, 0x8D8610E6, 32);
	for (std::uint64_t i = 4; i < 512; ++i)
	{
		std::uint64_t Count = fg_U64(pData + i * 1024 + 32);
		std::string Free = fg_Digest(0x052E5468, i, 259, pData + i * 1024 + 16, 8);
		if (Free == fg_Stored(pData + i * 1024))
			fReseal(i, 0x052E5468, 8);
		else if (fg_Digest(0x54EB5A03, i, 259, pData + i * 1024 + 16, 80) == fg_Stored(pData + i * 1024))
			fReseal(i, 0x54EB5A03, 80);
		else if (Count <= 123 && fg_Digest(0x8D8610E6, i, 259, pData + i * 1024 + 16, 24 + 8 * Count) == fg_Stored(pData + i * 1024))
			fReseal(i, 0x8D8610E6, 24 + 8 * Count);
	}
	CVirtualFS FS;
	FS.f_Open(Stream);
	EXPECT_EQ(258u, FS.f_GetRootHeader().m_Version);
	EXPECT_EQ("data", fg_ReadFile(FS, "f"));
	// Writes keep the container's own version.
	fg_WriteFile(FS, "g", "more");
	FS.f_Flush();
	CVirtualFS Again;
	Again.f_Open(Stream);
	EXPECT_EQ("more", fg_ReadFile(Again, "g"));
	EXPECT_EQ('2', pData[7]);
}
