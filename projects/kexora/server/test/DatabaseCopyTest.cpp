// Both database kinds through the manager: opened as the backup opens them, read through a read check-out, and
// copied into a new container of 1 KB clusters.
#include "projects/kexora/server/test/StoreTestSupport.h"

#include "projects/kexora/server/source/ContainerFileStream.h"
#include "dravinkel/file/test/VirtualFSTestSupport.h"

using namespace NStoreTest;

namespace
{
	class CDatabaseCopyTest : public NFileTest::CScratchDirectory
	{
	protected:
		// Files that cross cluster and copy-piece boundaries, in nested directories, one of them empty.
		static CFiles fs_Files()
		{
			return {
				{"a.txt", "alpha"},
				{"empty.bin", ""},
				{"Dir/b.bin", NVirtualFSTest::fg_Pattern(3000, 1)},
				{"Dir/Sub/c.bin", NVirtualFSTest::fg_Pattern(70000, 2)},
				{"Dir/Sub/d", NVirtualFSTest::fg_Pattern(1024, 3)},
			};
		}

		// Copies the database through a read check-out into a new container and checks it byte for byte.
		void f_CopyAndCheck(NStr::CStr const &_Source, bool _bContainer, char const *_pTarget)
		{
			CFiles const Files = fs_Files();
			CManager Manager;
			ASSERT_TRUE(fg_Open(Manager, _Source, _bContainer));

			NStr::CStr Target = f_Path(_pTarget);
			{
				NFile::CFile File;
				File.f_Open(Target, NFile::EFileOpen_Read | NFile::EFileOpen_Write | NFile::EFileOpen_NoCache);
				CKXS_ContainerFileStream Stream(File);
				NFile::CVirtualFS Destination;
				Destination.f_Create(Stream, 1024);
				NFile::CFileSystemInterface_VirtualFS DestinationFS(Destination);

				CCheckout Checkout = Manager.f_Checkout(NStr::CStr(), 0);
				auto &Source = *Checkout.f_GetInterface();
				EXPECT_TRUE(Files == fg_ReadTree(Source));
				ASSERT_TRUE(Source.f_CopyTree(NStr::CStr(), DestinationFS, NFile::EFileSystemCopyFlag_ClearMarker, {}, nullptr, nullptr));

				// Read back through the engine: every file's digest equals its source's.
				for (auto const &[Path, Bytes] : Files)
				{
					std::uint8_t Expected[16];
					std::uint8_t Copied[16];
					Source.f_GetFileHash(fg_Str(Path), Expected);
					DestinationFS.f_GetFileHash(fg_Str(Path), Copied);
					EXPECT_EQ(0, std::memcmp(Expected, Copied, 16)) << Path;
					// The times come over as the source's own getters give them (access times move as the test reads).
					EXPECT_TRUE(Source.f_GetCreationTime(fg_Str(Path)) == DestinationFS.f_GetCreationTime(fg_Str(Path))) << Path;
					EXPECT_TRUE(Source.f_GetWriteTime(fg_Str(Path)) == DestinationFS.f_GetWriteTime(fg_Str(Path))) << Path;
				}
				EXPECT_TRUE(Files == fg_ReadTree(DestinationFS));
				Destination.f_Flush();
			}

			// The copy passes the independent consistency walk and holds the same files.
			std::string Raw = f_Contents(_pTarget);
			CFiles Found;
			EXPECT_EQ("", NVirtualFSTest::fg_CheckContainer(reinterpret_cast<std::uint8_t const *>(Raw.data()), Raw.size(), &Found));
			EXPECT_TRUE(Files == Found);
		}
	};
}

TEST_F(CDatabaseCopyTest, DirectoryDatabaseCopiesIntoNewContainer)
{
	fg_MakeDirectory(f_Path("Db"), fs_Files());
	f_CopyAndCheck(f_Path("Db"), false, "Copy");
}

TEST_F(CDatabaseCopyTest, ContainerDatabaseCopiesIntoNewContainer)
{
	fg_MakeContainer(f_Path("Db"), fs_Files());
	f_CopyAndCheck(f_Path("Db"), true, "Copy");
}

// A backup never writes its source: the read-only open leaves the container's bytes and its neighbourhood as they
// were, and refuses changes even through the opening check-out.
TEST_F(CDatabaseCopyTest, ContainerOpenedForBackupIsNeverWritten)
{
	fg_MakeContainer(f_Path("Db"), fs_Files());
	std::string const Before = f_Contents("Db");
	{
		CManager Manager;
		CCheckout Opening = Manager.f_Checkout(NStr::CStr(), CManager::ECheckoutFlag_ChangeDatabase | CManager::ECheckoutFlag_Write);
		ASSERT_TRUE(Opening.f_GetInternal()->f_OpenContainer(f_Path("Db"), Opening));
		EXPECT_EQ("Trying to change file in a database opened read-only",
			fg_Error([&] { Opening.f_GetInterface()->f_OpenFile(NStr::CStr("a.txt"), NFile::EFileOpen_Write); }));
		EXPECT_EQ("Trying to change file in a database opened read-only",
			fg_Error([&] { Opening.f_GetInterface()->f_DeleteFile(NStr::CStr("a.txt")); }));
		Opening = CCheckout(std::move(Opening)); // moved, still linked
	}
	{
		CManager Manager;
		ASSERT_TRUE(fg_Open(Manager, f_Path("Db"), true));
		CCheckout Reading = Manager.f_Checkout(NStr::CStr(), 0);
		EXPECT_TRUE(fs_Files() == fg_ReadTree(*Reading.f_GetInterface()));
	}
	EXPECT_TRUE(Before == f_Contents("Db")) << "the source container changed";
	EXPECT_FALSE(f_Exists("DbConvert"));
}

// The read-write open is the server's: it creates the companion directory and writes the container back.
TEST_F(CDatabaseCopyTest, ContainerOpenedReadWriteKeepsChanges)
{
	fg_MakeContainer(f_Path("Db"), fs_Files());
	{
		CManager Manager;
		ASSERT_TRUE(fg_Open(Manager, f_Path("Db"), true, CManager::EOpenContainer_ReadWrite));
		EXPECT_TRUE(f_Exists("DbConvert"));
		CCheckout Writing = Manager.f_Checkout(NStr::CStr(), CManager::ECheckoutFlag_Write);
		fg_WriteFile(*Writing.f_GetInterface(), "a.txt", "changed");
	}
	CManager Manager;
	ASSERT_TRUE(fg_Open(Manager, f_Path("Db"), true));
	CCheckout Reading = Manager.f_Checkout(NStr::CStr(), 0);
	EXPECT_EQ("changed", fg_ReadFile(*Reading.f_GetInterface(), "a.txt"));
	EXPECT_FALSE(f_Exists("DbConvert/a.txt"));
}

// A file that is no container fails the open cleanly: no interface, and the store reads as closed.
TEST_F(CDatabaseCopyTest, ContainerThatIsNotOneFailsTheOpen)
{
	f_Create("Db", "VRXFS but nothing that verifies");
	CManager Manager;
	{
		CCheckout Opening = Manager.f_Checkout(NStr::CStr(), CManager::ECheckoutFlag_ChangeDatabase | CManager::ECheckoutFlag_Write);
		EXPECT_FALSE(Opening.f_GetInternal()->f_OpenContainer(f_Path("Db"), Opening));
		EXPECT_EQ(nullptr, Opening.f_GetInterface());
	}
	EXPECT_EQ("Trying to checkout FS when it is not currently open", fg_Error([&] { Manager.f_Checkout(NStr::CStr(), 0); }));
	// The file was closed again: it can be replaced.
	f_Create("Db", "other");
	EXPECT_EQ("other", f_Contents("Db"));
}

// A directory of the database whose listing breaks off fails the copy: the backup must not take part of the database
// for all of it.
TEST_F(CDatabaseCopyTest, ListingThatBreaksOffFailsTheCopy)
{
	fg_MakeDirectory(f_Path("Db"), fs_Files());
	// A damaged attribute record of one entry breaks the listing of its directory off there.
	f_Create("Db/Dir/b.bin:VrxExtAttribs:$DATA", "\x01\x01");
	CManager Manager;
	ASSERT_TRUE(fg_Open(Manager, f_Path("Db"), false));
	NStream::CBinaryStreamMemory Memory;
	NFile::CVirtualFS Destination;
	Destination.f_Create(Memory, 1024);
	NFile::CFileSystemInterface_VirtualFS DestinationFS(Destination);
	CCheckout Checkout = Manager.f_Checkout(NStr::CStr(), 0);
	EXPECT_EQ("Read call would have read past end of file",
		fg_Error([&] { Checkout.f_GetInterface()->f_CopyTree(NStr::CStr(), DestinationFS, NFile::EFileSystemCopyFlag_ClearMarker, {}, nullptr, nullptr); }));
}
