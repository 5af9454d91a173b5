// File primitives: transfers at offsets, sizes, times, and the path operations with their messages.
#include "FileTestSupport.h"

#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/platform/FileOpen.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"

using namespace NDvk;
using namespace NFileTest;
using namespace NDvk::NSys::NFile;

using FilePrimitives = CScratchDirectory;

TEST_F(FilePrimitives, ReadWriteAtOffsetsAndSizes)
{
	CFileHandleOwner File(fg_OpenHelper(f_Path("f"), 0x0C));
	EXPECT_EQ(5u, fg_Write(File.f_Get(), "hello", 0, 5));
	// Writing at offset 10 after 5 bytes leaves bytes 5 to 9 unwritten, and the size becomes 10 +
	// 5 = 15.
	EXPECT_EQ(5u, fg_Write(File.f_Get(), "world", 10, 5)); // leaves a gap
	EXPECT_EQ(15, fg_GetSize(File.f_Get()));
	char Buffer[16] = {};
	EXPECT_EQ(5u, fg_Read(File.f_Get(), Buffer, 10, 5));
	EXPECT_EQ("world", std::string(Buffer, 5));
	// A read at the end returns what there is, without an error.
	EXPECT_EQ(3u, fg_Read(File.f_Get(), Buffer, 12, 8));
	// The read above starts at offset 12 of a 15-byte file, so only 3 of the 8 requested bytes
	// exist. Offset 100 lies past the end and gives 0.
	EXPECT_EQ(0u, fg_Read(File.f_Get(), Buffer, 100, 8));
	// Shrinking to 4 cuts everything after "hell", which the read after close confirms.
	fg_SetSize(File.f_Get(), 4);
	EXPECT_EQ(4, fg_GetSize(File.f_Get()));
	fg_Flush(File.f_Get());
	File.f_Close();
	EXPECT_EQ("hell", f_Contents("f"));
	// The path overload reads the same size from the closed file.
	EXPECT_EQ(4, fg_GetSize(f_Path("f")));
}

TEST_F(FilePrimitives, NoPositioningUsesTheSystemPointer)
{
	f_Create("f", "0123456789");
	CFileHandleOwner File(fg_OpenHelper(f_Path("f"), 0x8004));
	char Buffer[4] = {};
	// With this open mode the offset argument is ignored. The first read starts at 0 despite
	// offset 7, and the second continues at 3 despite offset 0.
	EXPECT_EQ(3u, fg_Read(File.f_Get(), Buffer, 7, 3));
	EXPECT_EQ("012", std::string(Buffer, 3));
	EXPECT_EQ(3u, fg_Read(File.f_Get(), Buffer, 0, 3));
	EXPECT_EQ("345", std::string(Buffer, 3));
}

TEST_F(FilePrimitives, WriteTimeRoundTrips)
{
	CFileHandleOwner File(fg_OpenHelper(f_Path("f"), 0x0C));
	NTime::CTime Time = NTime::fg_MakeTime(2015, 6, 7, 8, 9.5);
	fg_SetWriteTime(File.f_Get(), Time);
	fg_SetAccessTime(File.f_Get(), Time);
	NTime::CTime Read = fg_GetWriteTime(File.f_Get());
	// Whole seconds must match exactly; the fraction, 0.5 here, is compared separately next.
	EXPECT_EQ(Time.m_Seconds, Read.m_Seconds);
	// File times keep 100 ns: the fraction comes back within one unit of that.
	EXPECT_NEAR(Time.f_ToSecondsDouble() - double(Time.m_Seconds), Read.f_ToSecondsDouble() - double(Read.m_Seconds), 1e-7);
	// The access time was set to the same value, so the two times read back must be equal.
	EXPECT_EQ(Read, fg_GetAccessTime(File.f_Get()));
}

TEST_F(FilePrimitives, FailuresNameTheCallAndThePath)
{
	CStr Missing = f_Path("missing");
	// Each message is the call name, the path as given and the system's text for the error, so the
	// expected strings are built from that same text.
	std::string ErrorText = fg_Std(NSys::fg_GetWindowsErrorText(ERROR_FILE_NOT_FOUND));
	EXPECT_EQ("Windows returned an error from FindFirstFile(" + fg_Std(Missing) + "): " + ErrorText,
		fg_Message<NFile::CExceptionFile>([&] { fg_GetSize(Missing); }));
	EXPECT_EQ("Windows returned an error from DeleteFile(" + fg_Std(Missing) + "): " + ErrorText,
		fg_Message<NFile::CExceptionFile>([&] { fg_Delete(Missing); }));
	// The CopyFile message names the source, then the destination; the error text after them is
	// not compared.
	EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { fg_Copy(Missing, f_Path("x")); }),
		"Windows returned an error from CopyFile(" + fg_Std(Missing) + ", " + fg_Std(f_Path("x")) + "): "));

	// A write on a file opened for reading fails inside WriteFile and names the Windows path.
	f_Create("r", "abc");
	CFileHandleOwner File(fg_OpenHelper(f_Path("r"), 0x4));
	// The view comes from the open handle, so the expected text uses its converted path rather
	// than f_Path("r").
	CWindowsPathView View = File->f_GetWindowsPath();
	EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { fg_Write(File.f_Get(), "x", 0, 1); }),
		"Windows returned an error from WriteFile(" + fg_Std(NSys::fg_ConvertStr<CStr>(View.m_pPath, View.m_Length)) + "): "));
}

TEST_F(FilePrimitives, ExistsByKind)
{
	f_Create("file", "x");
	CreateDirectoryW(f_WindowsPath("dir").f_GetStr(), nullptr);
	// The cases check the scratch directory's drive both bare and with a trailing slash.
	CStr Drive = NFile::CFile::fs_GetRoot(m_Dir); // "C:"
	struct CCase
	{
		CStr m_Path;
		std::uint32_t m_Mask;
		bool m_bExists;
	};
	// By these cases, 0x20 matches files, 0x1 matches directories and 0x21 matches either. A
	// missing path, a missing parent, an empty path and a kind not asked for all give false.
	CCase const Cases[] = {
		{f_Path("file"), 0x20, true},
		{f_Path("file"), 0x1, false},
		{f_Path("file"), 0x21, true},
		{f_Path("dir"), 0x1, true},
		{f_Path("dir"), 0x20, false},
		{f_Path("missing"), 0x21, false},
		{f_Path("missing/deeper"), 0x21, false},
		{CStr(), 0x21, false},
		{Drive, 0x1, true},
		{Drive, 0x20, false},
		{Drive + "/", 0x1, true},
		{Drive + "/", 0x20, false},
	};
	for (CCase const &Case : Cases)
	{
		EXPECT_EQ(Case.m_bExists, fg_Exists(Case.m_Path, Case.m_Mask)) << Case.m_Path.f_GetStr() << " " << Case.m_Mask;
		// Both string flavours must agree case by case.
		EXPECT_EQ(Case.m_bExists, fg_ExistsNonTracked(NStr::CStrNonTracked(Case.m_Path.f_GetStr()), Case.m_Mask)) << Case.m_Path.f_GetStr();
	}
}

// The system's codes for a volume without room raise the disk-full class, on both heaps, with the message unchanged;
// every other code the plain file failure.
TEST(FilePrimitivesErrors, DiskFullCodesRaiseTheirOwnClass)
{
	struct CCase
	{
		std::uint32_t m_Error;
		bool m_bDiskFull;
	};
	// Only the two disk-full codes expect the disk-full class.
	for (CCase const &Case : {CCase{ERROR_DISK_FULL, true}, CCase{ERROR_HANDLE_DISK_FULL, true}, CCase{ERROR_ACCESS_DENIED, false},
			 CCase{ERROR_FILE_NOT_FOUND, false}, CCase{ERROR_WRITE_FAULT, false}})
	{
		for (bool bNonTracked : {false, true})
		{
			SCOPED_TRACE(testing::Message() << Case.m_Error << (bNonTracked ? " non-tracked" : " tracked"));
			std::string const Expected = "Windows returned an error from WriteFile(x): " + fg_Std(NSys::fg_GetWindowsErrorText(Case.m_Error));
			// The same format and code go to both heaps; the message must equal Expected in every
			// case.
			auto fThrow = [&] { fg_ThrowWindowsFileError(bNonTracked, "f", "Windows returned an error from WriteFile({}): {}", Case.m_Error, "x"); };
			EXPECT_EQ(Expected, fg_Message<NFile::CExceptionFile>(fThrow));
			// The inner lambda rethrows only the disk-full class and swallows any other file
			// failure. So an exception is reported only for the disk-full codes, and "<no
			// exception>" is reported otherwise.
			EXPECT_EQ(Case.m_bDiskFull ? Expected : "<no exception>", fg_Message<NFile::CExceptionFileDiskFull>([&]
				{
					try
					{
						fThrow();
					}
					catch (NFile::CExceptionFileDiskFull const &)
					{
						throw;
					}
					catch (NFile::CExceptionFile const &)
					{
					}
				}));
		}
	}
}

TEST_F(FilePrimitives, CopyRenameLinkDelete)
{
	f_Create("a", "first");
	f_Create("b", "second");
	// The destination b already exists and is replaced.
	fg_Copy(f_Path("a"), f_Path("b")); // replaces
	EXPECT_EQ("first", f_Contents("b"));

	// The sink only keeps the last total. The test checks nothing from it, only that copy and
	// rename accept one.
	struct CProgress : ICFileProgress
	{
		std::uint64_t m_Total = 0;
		void f_Progress(std::uint64_t _Done, std::uint64_t _Total) override
		{
			m_Total = _Total;
		}
	} Progress;
	f_Create("c", "third");
	fg_Copy(f_Path("c"), f_Path("b"), Progress);
	EXPECT_EQ("third", f_Contents("b"));

	// Rename never replaces.
	EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { fg_Rename(f_Path("a"), f_Path("b")); }),
		"Windows returned an error from MoveFile(" + fg_Std(f_Path("a")) + ", " + fg_Std(f_Path("b")) + "): "));
	// The refused rename above left a in place, so this rename to a free name moves it.
	fg_Rename(f_Path("a"), f_Path("moved"));
	EXPECT_FALSE(f_Exists("a"));
	EXPECT_EQ("first", f_Contents("moved"));
	fg_Rename(f_Path("moved"), f_Path("moved2"), Progress);
	EXPECT_EQ("first", f_Contents("moved2"));

	// After the hard link both names show the same content. Deleting link below leaves moved2
	// until its own delete.
	fg_CreateHardLink(f_Path("moved2"), f_Path("link"));
	EXPECT_EQ("first", f_Contents("link"));

	// Delete takes files and empty directories; a directory with contents stays and names RemoveDirectory.
	CreateDirectoryW(f_WindowsPath("empty").f_GetStr(), nullptr);
	// An empty directory is removed by the same call that deletes files.
	fg_Delete(f_Path("empty"));
	EXPECT_FALSE(f_Exists("empty"));
	CreateDirectoryW(f_WindowsPath("full").f_GetStr(), nullptr);
	f_Create("full/x", "x");
	// The refused delete leaves the directory's file in place, as checked next.
	EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { fg_Delete(f_Path("full")); }),
		"Windows returned an error from RemoveDirectory(" + fg_Std(f_Path("full")) + "): "));
	EXPECT_TRUE(f_Exists("full/x"));
	fg_Delete(f_Path("link"));
	EXPECT_FALSE(f_Exists("link"));
	// The non-tracked string overload deletes as well.
	fg_Delete(NStr::CStrNonTracked(f_Path("moved2").f_GetStr()));
	EXPECT_FALSE(f_Exists("moved2"));
}

TEST_F(FilePrimitives, DiskSpaceOfABareDrive)
{
	CStr Drive = NFile::CFile::fs_GetRoot(m_Dir);
	// A bare drive path works. The scratch directory on the same drive must agree on whether free
	// space is above zero.
	mint Free = fg_GetFreeSpace(Drive);
	EXPECT_GT(Free, 0);
	EXPECT_GE(fg_GetUsedSpace(Drive), 0);
	EXPECT_EQ(Free > 0, fg_GetFreeSpace(m_Dir) > 0);
	std::string Message = fg_Message<NFile::CExceptionFile>([&] { fg_GetFreeSpace(CStr("Q:/no/such/volume")); });
	// The message shows the path in the extended form with backslashes, as in the expected prefix.
	EXPECT_TRUE(fg_StartsWith(Message, "Windows returned an error from GetDiskFreeSpaceExW(\\\\?\\Q:\\no\\such\\volume): ")) << Message;
}

TEST(FilePaths, WellKnownDirectories)
{
	CStr Program = fg_GetProgramPath();
	// The program directory is the path part of the program path.
	EXPECT_EQ(NFile::CFile::fs_GetPath(Program), fg_GetProgramDirectory());
	EXPECT_EQ(fg_Std(Program), fg_GetProgramPathNonTracked().f_GetStr());
	EXPECT_EQ(Program, fg_GetModulePath(reinterpret_cast<void const *>(&fg_GetProgramPath)));
	// An address like 0x10 gives an empty path instead of an exception.
	EXPECT_EQ(CStr(), fg_GetModulePath(reinterpret_cast<void const *>(std::uintptr_t(0x10))));
	EXPECT_EQ(NFile::CFile::fs_GetCurrentDirectory(), fg_GetCurrentDirectory());

	NStr::CStrNonTracked AppData = fg_GetUserLocalAppDataDirectoryNonTracked();
	// The last component of the app-data directory is the test program's name, and the path uses
	// forward slashes.
	EXPECT_EQ(fg_Std(CStr(NFile::CFile::fs_GetFile(AppData).f_GetStr())), "dravinkel_file_test");
	EXPECT_NE(nullptr, std::strchr(AppData.f_GetStr(), '/'));

	struct CCase
	{
		char const *m_pProgram;
		char const *m_pName;
	};
	// By these cases, a trailing _x64 and the .exe extension are dropped, earlier underscores
	// stay, and an underscore in a directory name plays no part.
	CCase const Cases[] = {
		{"C:/p/QVTBackupService_x64.exe", "QVTBackupService"},
		{"C:/p/a_xb_x64.exe", "a_xb"},
		{"C:/p/plain.exe", "plain"},
		{"C:/p_x/plain", "plain"},
	};
	for (CCase const &Case : Cases)
		EXPECT_STREQ(Case.m_pName, fg_GetLocalAppDataProgramName(NStr::CStrNonTracked(Case.m_pProgram)).f_GetStr());
}
