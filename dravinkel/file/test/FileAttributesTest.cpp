// Portable attributes: Windows attributes for the bits Windows has, the attribute stream for the rest. The stream
// is read back through its own name, which works where streams are real and where they are emulated as sibling
// files.
#include "FileTestSupport.h"

#include "dravinkel/file/source/platform/FileAttributes.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;

using FileAttributes = CScratchDirectory;

namespace
{
	constexpr char const *gc_pStream = ":VrxExtAttribs:$DATA";
}

TEST_F(FileAttributes, WindowsBitsAndStreamBits)
{
	struct CCase
	{
		std::uint32_t m_Set;
		DWORD m_Windows;          // Windows attributes afterwards, archive ignored
		std::uint32_t m_Stream;   // the extra bits in the stream, 0 when there is none
		std::uint32_t m_ReadBack; // archive ignored
	};
	CCase const Cases[] = {
		{0x8, FILE_ATTRIBUTE_READONLY, 0, 0x8},
		{0x40, 0, 0x40, 0x40},
		{0x48, FILE_ATTRIBUTE_READONLY, 0x40, 0x48},
		{0x14, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0, 0x14},
		{0x402, 0, 0x402, 0x402},
		{0x1, 0, 0, 0},
		{0x20, 0, 0x20, 0x20},
		{0x200, 0, 0x200, 0x200},
		{0x0, 0, 0, 0},
	};
	f_Create("f", "x");
	CStr Path = f_Path("f");
	for (CCase const &Case : Cases)
	{
		CFile::fs_SetAttributes(Path, Case.m_Set);
		DWORD Windows = GetFileAttributesW(f_WindowsPath("f").f_GetStr()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL);
		EXPECT_EQ(Case.m_Windows, Windows) << std::hex << Case.m_Set;
		std::string Stream = f_Contents((std::string("f") + gc_pStream).c_str());
		if (Case.m_Stream)
		{
			std::string Expected("\x01\x01\x00\x00", 4);
			for (int i = 0; i < 4; ++i)
				Expected += char(Case.m_Stream >> (8 * i));
			EXPECT_EQ(Expected, Stream) << std::hex << Case.m_Set;
		}
		else
			EXPECT_EQ("<missing>", Stream) << std::hex << Case.m_Set;
		EXPECT_EQ(Case.m_ReadBack, CFile::fs_GetAttributes(Path) & ~0x100u) << std::hex << Case.m_Set;
	}
}

TEST_F(FileAttributes, StreamVersionsAndDamage)
{
	f_Create("f", "x");
	std::string Stream = std::string("f") + gc_pStream;
	f_Create(Stream.c_str(), std::string("\x02\x01\x00\x00\x40\x00\x00\x00", 8)); // version 258
	EXPECT_EQ(0u, CFile::fs_GetAttributes(f_Path("f")) & ~0x100u);
	f_Create(Stream.c_str(), "");
	EXPECT_EQ(0u, CFile::fs_GetAttributes(f_Path("f")) & ~0x100u);
	f_Create(Stream.c_str(), std::string("\x01\x01\x00", 3));
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_GetAttributes(f_Path("f")); }));
	f_Create(Stream.c_str(), std::string("\x01\x01\x00\x00\x40", 5));
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_GetAttributes(f_Path("f")); }));
}

TEST_F(FileAttributes, MissingFiles)
{
	CWStr Missing = f_WindowsPath("missing");
	EXPECT_EQ(0u, NSys::NFile::fg_GetAttributesInternal(Missing.f_GetStr(), false));
	std::string Message = fg_Message<NFile::CExceptionFile>([&] { NSys::NFile::fg_GetAttributesInternal(Missing.f_GetStr(), true); });
	EXPECT_TRUE(fg_StartsWith(Message, "Windows returned an error from GetFileAttributes(")) << Message;
	Message = fg_Message<NFile::CExceptionFile>([&] { NSys::NFile::fg_GetAttributesInternalNonTracked(Missing.f_GetStr()); });
	EXPECT_TRUE(fg_StartsWith(Message, "Windows returned an error from GetFileAttributes(")) << Message;
	Message = fg_Message<NFile::CExceptionFile>([&] { NSys::NFile::fg_SetAttributesInternal(Missing.f_GetStr(), 0x40); });
	EXPECT_TRUE(fg_StartsWith(Message, "Windows returned an error from SetFileAttributesW(")) << Message;
}

TEST_F(FileAttributes, DirectoriesAndReadOnlyHelpers)
{
	CreateDirectoryW(f_WindowsPath("dir").f_GetStr(), nullptr);
	CFile::fs_SetAttributes(f_Path("dir"), 0x40);
	EXPECT_EQ(0x41u, CFile::fs_GetAttributes(f_Path("dir")) & ~0x100u);
	CFile::fs_SetAttributes(f_Path("dir"), 0);

	f_Create("f", "x");
	EXPECT_TRUE(CFile::fs_IsWritable(f_Path("f")));
	CFile::fs_SetAttributes(f_Path("f"), 0x48);
	EXPECT_FALSE(CFile::fs_IsWritable(f_Path("f")));
	EXPECT_TRUE(CFile::fs_ClearReadOnly(f_Path("f")));
	EXPECT_TRUE(CFile::fs_IsWritable(f_Path("f")));
	EXPECT_EQ(0x40u, CFile::fs_GetAttributes(f_Path("f")) & ~0x100u);
	EXPECT_FALSE(CFile::fs_IsWritable(f_Path("missing")));
	EXPECT_FALSE(CFile::fs_ClearReadOnly(f_Path("missing")));
}

TEST_F(FileAttributes, StreamPathsNearTheLengthLimit)
{
	// 240 characters without a prefix: appending the stream name passes 259, so the long form is used.
	std::wstring Long = L"C:\\" + std::wstring(237, L'a');
	CWStr Path(Long.c_str());
	ASSERT_EQ(240, Path.f_GetLen());
	CWStr Stream = NSys::NFile::fg_GetAttributeStreamPath(Path.f_GetStr(), Path.f_GetLen());
	EXPECT_EQ(std::wstring(L"\\\\?\\") + Long + L":VrxExtAttribs:$DATA", std::wstring(Stream.f_GetStr()));
	CWStr Short(L"C:\\a");
	EXPECT_EQ(std::wstring(L"C:\\a:VrxExtAttribs:$DATA"), std::wstring(NSys::NFile::fg_GetAttributeStreamPath(Short.f_GetStr(), 4).f_GetStr()));

	// A real file whose stream name needs the long form.
	std::string Name(200, 'n');
	f_Create(Name.c_str(), "x");
	CFile::fs_SetAttributes(f_Path(Name.c_str()), 0x40);
	EXPECT_EQ(0x40u, CFile::fs_GetAttributes(f_Path(Name.c_str())) & ~0x100u);
	CFile::fs_SetAttributes(f_Path(Name.c_str()), 0);
	EXPECT_EQ(0u, CFile::fs_GetAttributes(f_Path(Name.c_str())) & ~0x100u);
}

TEST_F(FileAttributes, ExtraBitsGoWithTheirFileWhenItIsDeletedRenamedOrMoved)
{
	struct CProgress final : NSys::NFile::ICFileProgress
	{
		void f_Progress(std::uint64_t, std::uint64_t) override {}
	};
	CProgress Progress;
	auto fAttributes = [&](char const *_pName) { return CFile::fs_GetAttributes(f_Path(_pName)) & ~0x100u; };

	// Deleted: a new file of that name starts without them.
	f_Create("a", "x");
	CFile::fs_SetAttributes(f_Path("a"), 0x40);
	NSys::NFile::fg_Delete(f_Path("a"));
	EXPECT_FALSE(f_Exists((std::string("a") + gc_pStream).c_str()));
	f_Create("a", "y");
	EXPECT_EQ(0u, fAttributes("a"));

	// Renamed and moved, files and directories alike: they follow; the old name keeps none.
	CreateDirectoryW(f_WindowsPath("dir").f_GetStr(), nullptr);
	CFile::fs_SetAttributes(f_Path("a"), 0x40);
	CFile::fs_SetAttributes(f_Path("dir"), 0x200);
	NSys::NFile::fg_Rename(f_Path("a"), f_Path("b"));
	NSys::NFile::fg_Rename(f_Path("dir"), f_Path("dir2"), Progress);
	EXPECT_EQ(0x40u, fAttributes("b"));
	EXPECT_EQ(0x201u, fAttributes("dir2"));
	EXPECT_FALSE(f_Exists((std::string("a") + gc_pStream).c_str()));
	EXPECT_FALSE(f_Exists((std::string("dir") + gc_pStream).c_str()));
	NSys::NFile::fg_Rename(f_Path("b"), f_Path("dir2/c"), Progress);
	EXPECT_EQ(0x40u, fAttributes("dir2/c"));

	// Where streams are sibling files, one can outlive its file (left by another program): a file without extra
	// bits renamed onto that name does not pick them up.
	f_Create("plain", "z");
	f_Create((std::string("b") + gc_pStream).c_str(), std::string("\x01\x01\x00\x00\x40\x00\x00\x00", 8));
	if (!f_Exists("b"))
	{
		NSys::NFile::fg_Rename(f_Path("plain"), f_Path("b"));
		EXPECT_EQ(0u, fAttributes("b"));
	}

	// A tree holding such files is deleted whole.
	CreateDirectoryW(f_WindowsPath("dir2/sub").f_GetStr(), nullptr);
	f_Create("dir2/sub/d", "w");
	CFile::fs_SetAttributes(f_Path("dir2/sub/d"), 0x40);
	CFile::fs_SetAttributes(f_Path("dir2/sub"), 0x40);
	CFile::fs_DeleteDirectoryRecursive(f_Path("dir2"), false);
	EXPECT_FALSE(f_Exists("dir2"));
	EXPECT_FALSE(f_Exists((std::string("dir2") + gc_pStream).c_str()));
}
