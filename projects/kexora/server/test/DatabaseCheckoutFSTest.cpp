// The check-out interfaces: the ".BackedUp" twins, the write check, and the Mixed interface's merge of container and
// disk.
#include "projects/kexora/server/test/StoreTestSupport.h"

using namespace NStoreTest;

namespace
{
	constexpr std::uint32_t gc_Write = CManager::ECheckoutFlag_Write;
	constexpr std::uint32_t gc_AnyEntry = NFile::EFileAttrib_Directory | NFile::EFileAttrib_File;
	// The bit the disk interface keeps as a ".BackedUp" twin file beside the entry, and the Mixed
	// interface keeps in the container's own attributes, as the tests below show.
	constexpr std::uint32_t gc_BackedUp = NKXSDatabaseTwin::mc_Attribute;
	// Only the message's prefix: fg_ExpectChangesRefused appends " @ " and the refusing function's
	// name before comparing.
	constexpr char const gc_WriteRefused[] = "Internal error: Trying to change file on fs without checking out for write";

	// Turns a listing into std::strings so EXPECT_EQ prints readable values; the comparison is
	// order-sensitive, so each listing below must come back in exactly the order written.
	std::vector<std::string> fg_Names(NContainer::TCVector<NStr::CStr> const &_Paths)
	{
		std::vector<std::string> Names;
		for (auto const &Path : _Paths)
			Names.push_back(fg_Std(Path));
		return Names;
	}

	// Every changing operation on a file and a directory throws the write refusal from the path conversion.
	void fg_ExpectChangesRefused(NFile::ICFileSystemInterface &_FS, char const *_pFile, char const *_pDirectory, char const *_pFunction)
	{
		// One expected string for every call: each operation must fail at the same function,
		// before any work of its own, so nothing on disk or in the container is touched.
		std::string const Refused = std::string(gc_WriteRefused) + " @ " + _pFunction;
		NStr::CStr File(_pFile);
		EXPECT_EQ(Refused, fg_ErrorWithFunction([&] { _FS.f_OpenFile(File, NFile::EFileOpen_Write); }));
		EXPECT_EQ(Refused, fg_ErrorWithFunction([&] { _FS.f_DeleteFile(File); }));
		EXPECT_EQ(Refused, fg_ErrorWithFunction([&] { _FS.f_DeleteDirectory(NStr::CStr(_pDirectory)); }));
		EXPECT_EQ(Refused, fg_ErrorWithFunction([&] { _FS.f_RenameFile(File, NStr::CStr("other")); }));
		EXPECT_EQ(Refused, fg_ErrorWithFunction([&] { _FS.f_CreateDirectory(NStr::CStr("New")); }));
		// Setting attributes and write times counts as a change, even though no file contents
		// move.
		EXPECT_EQ(Refused, fg_ErrorWithFunction([&] { _FS.f_SetAttributes(File, gc_BackedUp); }));
		EXPECT_EQ(Refused, fg_ErrorWithFunction([&] { _FS.f_SetWriteTime(File, NTime::CTime()); }));
	}

	class CCheckoutFSTest : public NFileTest::CScratchDirectory
	{
	protected:
		NFile::CFileSystemInterface_Disk m_Disk;
	};

	// A directory database "Db".
	class CDiskInterfaceTest : public CCheckoutFSTest
	{
	protected:
		void SetUp() override
		{
			CCheckoutFSTest::SetUp();
			// The disk fixture's tests rely on exactly these two files, one of them in a
			// subdirectory.
			fg_MakeDirectory(f_Path("Db"), {{"a.txt", "a"}, {"Dir/b", "b"}});
			// false opens a directory database; the Mixed fixture passes true for a container.
			ASSERT_TRUE(fg_Open(m_Manager, f_Path("Db"), false));
		}
		CManager m_Manager;
	};

	// A container database "Db" opened for writing, with its companion directory "DbConvert".
	class CMixedInterfaceTest : public CCheckoutFSTest
	{
	protected:
		void SetUp() override
		{
			CCheckoutFSTest::SetUp();
			fg_MakeContainer(f_Path("Db"), {{"D/x", "cx"}, {"D/y", "cy"}, {"top", "ct"}});
			// The ReadWrite open is what creates the companion "DbConvert" directory that the
			// Mixed tests fill with f_Create.
			ASSERT_TRUE(fg_Open(m_Manager, f_Path("Db"), true, CManager::EOpenContainer_ReadWrite));
		}
		CManager m_Manager;
	};
}

TEST_F(CDiskInterfaceTest, AttributeBitLivesInTheTwin)
{
	// An empty path checks out the whole database; without gc_Write the attribute change would be
	// refused.
	CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), gc_Write);
	auto &FS = *Checkout.f_GetInterface();
	FS.f_SetAttributes(NStr::CStr("a.txt"), gc_BackedUp | NFile::EFileAttrib_ReadOnly);
	// The twin holds only a UTF-8 byte order mark; its existence, not its contents, carries the
	// bit.
	EXPECT_EQ("\xEF\xBB\xBF", f_Contents("Db/a.txt.BackedUp"));
	EXPECT_EQ(gc_BackedUp | NFile::EFileAttrib_ReadOnly, FS.f_GetAttributes(NStr::CStr("a.txt")) & (gc_BackedUp | NFile::EFileAttrib_ReadOnly));
	// The ReadOnly bit, unlike the backed-up bit, goes to the real Win32 attributes of the file.
	EXPECT_NE(0u, GetFileAttributesW(f_WindowsPath("Db/a.txt").f_GetStr()) & FILE_ATTRIBUTE_READONLY);

	// Without the bit the twin goes; a write open clears the bit as well.
	FS.f_SetAttributes(NStr::CStr("a.txt"), 0);
	EXPECT_FALSE(f_Exists("Db/a.txt.BackedUp"));
	FS.f_SetAttributes(NStr::CStr("a.txt"), gc_BackedUp);
	EXPECT_TRUE(f_Exists("Db/a.txt.BackedUp"));
	// The write open alone removes the twin; no attribute call is made in between.
	fg_WriteFile(FS, "a.txt", "new");
	EXPECT_FALSE(f_Exists("Db/a.txt.BackedUp"));
	EXPECT_EQ(0u, FS.f_GetAttributes(NStr::CStr("a.txt")) & gc_BackedUp);
	EXPECT_EQ("new", f_Contents("Db/a.txt"));

	// A directory keeps the bit in a twin beside it.
	FS.f_SetAttributes(NStr::CStr("Dir"), NFile::EFileAttrib_Directory | gc_BackedUp);
	EXPECT_TRUE(f_Exists("Db/Dir.BackedUp"));
	// Masked with the directory bit too, so the entry must still read as a directory after the
	// change.
	EXPECT_EQ(NFile::EFileAttrib_Directory | gc_BackedUp, FS.f_GetAttributes(NStr::CStr("Dir")) & (NFile::EFileAttrib_Directory | gc_BackedUp));
}

TEST_F(CDiskInterfaceTest, ListingsHideTwinsAndRenamesDropThem)
{
	// Twins are made straight on disk, not through the interface, so the listing must hide them
	// however they arrived.
	f_Create("Db/a.txt.BackedUp", "\xEF\xBB\xBF");
	f_Create("Db/Dir/b.BackedUp", "\xEF\xBB\xBF");
	// A nested directory shows that a rename drops twins at every depth, not just one level down.
	ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("Db/Dir/Deep").f_GetStr(), nullptr));
	f_Create("Db/Dir/Deep/c", "c");
	f_Create("Db/Dir/Deep/c.BackedUp", "\xEF\xBB\xBF");
	CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), gc_Write);
	auto &FS = *Checkout.f_GetInterface();
	// Non-recursive listings: the twin files are absent and each level lists only its own entries.
	EXPECT_EQ((std::vector<std::string>{"a.txt", "Dir"}), fg_Names(FS.f_FindFiles(NStr::CStr("*"), gc_AnyEntry, false, false)));
	EXPECT_EQ((std::vector<std::string>{"Dir/b", "Dir/Deep"}), fg_Names(FS.f_FindFiles(NStr::CStr("Dir/*"), gc_AnyEntry, false, false)));

	FS.f_RenameFile(NStr::CStr("Dir"), NStr::CStr("Moved"));
	EXPECT_EQ("b", f_Contents("Db/Moved/b"));
	EXPECT_EQ("c", f_Contents("Db/Moved/Deep/c"));
	EXPECT_FALSE(f_Exists("Db/Moved/b.BackedUp"));
	EXPECT_FALSE(f_Exists("Db/Moved/Deep/c.BackedUp"));
	// A twin outside the renamed directory stays where it was.
	EXPECT_TRUE(f_Exists("Db/a.txt.BackedUp"));
}

TEST_F(CDiskInterfaceTest, ReadCheckoutRefusesEveryChange)
{
	// Flags 0 make a read check-out.
	CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), 0);
	auto &FS = *Checkout.f_GetInterface();
	EXPECT_EQ("a", fg_ReadFile(FS, "a.txt"));
	// The function name pins the refusal to the disk interface's path conversion.
	fg_ExpectChangesRefused(FS, "a.txt", "Dir", "CKXS_Database_VirtualFSManager_CheckoutFSInterfaceDisk::fp_ConvertPath");
	EXPECT_EQ("a", f_Contents("Db/a.txt"));
	EXPECT_FALSE(f_Exists("Db/New"));
}

TEST_F(CDiskInterfaceTest, PathsBelowTheCheckoutOrTheRoot)
{
	// Paths resolve below the check-out's path, so "b" reads Dir/b.
	CCheckout Sub = m_Manager.f_Checkout(NStr::CStr("Dir"), 0);
	EXPECT_EQ("b", fg_ReadFile(*Sub.f_GetInterface(), "b"));
	// With RootRelative the same check-out path still resolves names from the database root.
	CCheckout RootRelative = m_Manager.f_Checkout(NStr::CStr("Dir"), CManager::ECheckoutFlag_RootRelative);
	EXPECT_EQ("a", fg_ReadFile(*RootRelative.f_GetInterface(), "a.txt"));
}

// A disk stream outlives its check-out and its manager; the manager detaches it.
TEST_F(CDiskInterfaceTest, StreamOutlivesTheManager)
{
	NFile::CFileSystemStream pStream;
	{
		CManager Manager;
		ASSERT_TRUE(fg_Open(Manager, f_Path("Db"), false));
		CCheckout Checkout = Manager.f_Checkout(NStr::CStr(), 0);
		// The stream is kept past the end of this scope, so the manager and the check-out are
		// destroyed while it is open.
		pStream = Checkout.f_GetInterface()->f_OpenFile(NStr::CStr("a.txt"), NFile::EFileOpen_Read);
	}
	char Byte = 0;
	// Reading after the manager is gone must still work and give the file's first byte.
	pStream->f_ConsumeBytes(&Byte, 1);
	EXPECT_EQ('a', Byte);
	pStream = nullptr;
}

TEST_F(CMixedInterfaceTest, ListingMergesContainerAndDisk)
{
	// Disk entries overlapping the container's: "y" exists in both, "z" only on disk, with a twin.
	ASSERT_TRUE(CreateDirectoryW(f_WindowsPath("DbConvert/D").f_GetStr(), nullptr));
	f_Create("DbConvert/D/y", "dy");
	f_Create("DbConvert/D/z", "dz");
	f_Create("DbConvert/D/z.BackedUp", "\xEF\xBB\xBF");
	CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), 0);
	auto &FS = *Checkout.f_GetInterface();
	// "D/y" appears once though it is in both; the twin of "z" is hidden.
	EXPECT_EQ((std::vector<std::string>{"D/x", "D/y", "D/z"}), fg_Names(FS.f_FindFiles(NStr::CStr("D/*"), gc_AnyEntry, false, false)));
	// The container's copy wins; the disk's own file is read from disk, with its twin as the backed-up bit.
	EXPECT_EQ("cy", fg_ReadFile(FS, "D/y"));
	EXPECT_EQ("dz", fg_ReadFile(FS, "D/z"));
	// The disk file's twin supplies the bit, as on the disk interface.
	EXPECT_EQ(gc_BackedUp, FS.f_GetAttributes(NStr::CStr("D/z")) & gc_BackedUp);
	EXPECT_TRUE(FS.f_FileExists(NStr::CStr("D/z"), NFile::EFileAttrib_File));
	// A name in neither source does not exist.
	EXPECT_FALSE(FS.f_FileExists(NStr::CStr("D/none"), NFile::EFileAttrib_File));
}

// Every change through a read check-out is refused, deletes, renames and new directories included.
TEST_F(CMixedInterfaceTest, ReadCheckoutRefusesEveryChange)
{
	CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), 0);
	auto &FS = *Checkout.f_GetInterface();
	EXPECT_EQ("ct", fg_ReadFile(FS, "top"));
	// Here the refusal comes from the Mixed interface's own path conversion.
	fg_ExpectChangesRefused(FS, "top", "D", "CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::fp_ConvertPath");
	EXPECT_EQ("ct", fg_ReadFile(FS, "top"));
	// Nothing reached the companion directory either.
	EXPECT_FALSE(f_Exists("DbConvert/New"));
}

TEST_F(CMixedInterfaceTest, ChangesAndTheirFailures)
{
	CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), gc_Write);
	auto &FS = *Checkout.f_GetInterface();
	EXPECT_EQ("File 'nope' didn't exist when trying to delete it @ CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::f_DeleteFile",
		fg_ErrorWithFunction([&] { FS.f_DeleteFile(NStr::CStr("nope")); }));
	EXPECT_EQ("Directory 'nope' didn't exist when trying to delete it @ CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::f_DeleteDirectory",
		fg_ErrorWithFunction([&] { FS.f_DeleteDirectory(NStr::CStr("nope")); }));
	// "D/x" is a container file, so the rename target is taken.
	EXPECT_EQ("Destination of rename already exists @ CKXS_Database_VirtualFSManager_CheckoutFSInterfaceMixed::f_RenameFile",
		fg_ErrorWithFunction([&] { FS.f_RenameFile(NStr::CStr("top"), NStr::CStr("D/x")); }));

	// A truncating write into the container removes the disk's file of that name.
	f_Create("DbConvert/top", "disk");
	fg_WriteFile(FS, "top", "rewritten");
	// Only the disk's copy is removed; the container now holds the new contents.
	EXPECT_FALSE(f_Exists("DbConvert/top"));
	EXPECT_EQ("rewritten", fg_ReadFile(FS, "top"));

	// The backed-up bit stays in the container's attributes; no twin appears.
	FS.f_SetAttributes(NStr::CStr("top"), gc_BackedUp);
	EXPECT_EQ(gc_BackedUp, FS.f_GetAttributes(NStr::CStr("top")) & gc_BackedUp);
	// Unlike the disk interface, no twin file is written for a container entry.
	EXPECT_FALSE(f_Exists("DbConvert/top.BackedUp"));

	// A rename across directories inside the container keeps the contents.
	FS.f_RenameFile(NStr::CStr("top"), NStr::CStr("D/t"));
	EXPECT_EQ("rewritten", fg_ReadFile(FS, "D/t"));
	FS.f_DeleteFile(NStr::CStr("D/t"));
	// Checked with both file and directory bits: the name must be gone as either.
	EXPECT_FALSE(FS.f_FileExists(NStr::CStr("D/t"), gc_AnyEntry));
}

// Split: writes go to the disk root, reads and listings to the container.
TEST_F(CMixedInterfaceTest, SplitCheckoutWritesToDiskAndReadsTheContainer)
{
	// SplitReadWrite together with gc_Write sends writes to the disk root.
	CCheckout Checkout = m_Manager.f_Checkout(NStr::CStr(), gc_Write | CManager::ECheckoutFlag_SplitReadWrite);
	auto &FS = *Checkout.f_GetInterface();
	fg_WriteFile(FS, "D/x", "written");
	EXPECT_EQ("written", f_Contents("DbConvert/D/x"));
	// The read still returns the container's bytes, not the file just written.
	EXPECT_EQ("cx", fg_ReadFile(FS, "D/x"));
	// The listing comes from the container alone, so the disk write adds nothing new.
	EXPECT_EQ((std::vector<std::string>{"D/x", "D/y"}), fg_Names(FS.f_FindFiles(NStr::CStr("D/*"), gc_AnyEntry, false, false)));
}

TEST_F(CMixedInterfaceTest, RootRelativePathsInASubPathCheckout)
{
	CCheckout Sub = m_Manager.f_Checkout(NStr::CStr("D"), 0);
	// "x" resolves below "D", giving the container's D/x.
	EXPECT_EQ("cx", fg_ReadFile(*Sub.f_GetInterface(), "x"));
	CCheckout RootRelative = m_Manager.f_Checkout(NStr::CStr("D"), CManager::ECheckoutFlag_RootRelative);
	// RootRelative reaches the top-level "top" from a check-out of "D".
	EXPECT_EQ("ct", fg_ReadFile(*RootRelative.f_GetInterface(), "top"));
}
