// Symbolic links, junctions and emulated links. Under Wine no real link or junction can be made, so tests that
// need one accept either outcome the system allows and check that nothing is left behind on failure.
#include "FileTestSupport.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/file/source/platform/SymbolicLink.h"

using namespace NDvk;
using namespace NFileTest;
using NDvk::NFile::CFile;

namespace
{
	// Takes CreateSymbolicLinkW away for one test, so that the fallbacks run on every system.
	class CWithoutCreateSymbolicLink
	{
	public:
		CWithoutCreateSymbolicLink() : mp_pSaved(NSys::fg_OptionalApis().m_pCreateSymbolicLinkW)
		{
			NSys::fg_OptionalApis().m_pCreateSymbolicLinkW = nullptr;
		}
		~CWithoutCreateSymbolicLink()
		{
			NSys::fg_OptionalApis().m_pCreateSymbolicLinkW = mp_pSaved;
		}

	private:
		decltype(NSys::COptionalApis::m_pCreateSymbolicLinkW) mp_pSaved;
	};
}

using SymbolicLink = CScratchDirectory;

TEST_F(SymbolicLink, EmulatedLinkLayoutAndAttributes)
{
	CWithoutCreateSymbolicLink Without;
	NSys::NFile::fg_CreateSymbolicLink("", f_Path("empty"), 0, NSys::NFile::ESymbolicLinkFlag_AllowEmulated);
	EXPECT_EQ(std::string("\x01\x01\x00\x00\x00\x00\x00\x80", 8), f_Contents("empty"));
	EXPECT_EQ(0x402u, CFile::fs_GetAttributes(f_Path("empty")) & 0x403);
	EXPECT_EQ("", fg_Std(CFile::fs_ResolveSymbolicLink(f_Path("empty"))));

	// A directory link cannot become a junction here either: the emulated file keeps the directory bit.
	NSys::NFile::fg_CreateSymbolicLink("C:/Data/x", f_Path("dirlink"), 0x1, NSys::NFile::ESymbolicLinkFlag_AllowEmulated);
	EXPECT_EQ(0x403u, CFile::fs_GetAttributes(f_Path("dirlink")) & 0x403);
	EXPECT_EQ("C:/Data/x", fg_Std(CFile::fs_ResolveSymbolicLink(f_Path("dirlink"))));

	// The target is kept exactly as given.
	NSys::NFile::fg_CreateSymbolicLink("..\\rel/x", f_Path("rel"), 0, NSys::NFile::ESymbolicLinkFlag_TargetAsGiven | NSys::NFile::ESymbolicLinkFlag_AllowEmulated);
	EXPECT_EQ("..\\rel/x", fg_Std(CFile::fs_ResolveSymbolicLink(f_Path("rel"))));
}

TEST_F(SymbolicLink, FailuresWithoutEmulation)
{
	{
		CWithoutCreateSymbolicLink Without;
		EXPECT_EQ("CreateSymbolicLink is not support on this version of Windows",
			fg_Message<NFile::CExceptionFile>([&] { NSys::NFile::fg_CreateSymbolicLink("x", f_Path("l"), 0, 0); }));
		f_Create("taken", "x");
		EXPECT_EQ("Destination directory exists",
			fg_Message<NFile::CExceptionFile>([&] { NSys::NFile::fg_CreateSymbolicLink(m_Dir, f_Path("taken"), 0x1, 0); }));
		EXPECT_EQ("x", f_Contents("taken"));
	}

	// A directory link to a drive path: a real link or a junction where the system makes one; otherwise the error of
	// CreateSymbolicLinkW, and no directory is left where the junction was tried.
	f_Create("target.txt", "t");
	CStr Link = f_Path("dirlink");
	std::string Message = fg_Message<NFile::CExceptionFile>([&] { NSys::NFile::fg_CreateSymbolicLink(m_Dir, Link, 0x1, 0); });
	if (Message == "<no exception>")
		EXPECT_EQ(fg_Std(m_Dir), fg_Std(CFile::fs_ResolveSymbolicLink(Link)));
	else
	{
		EXPECT_TRUE(fg_StartsWith(Message, "Windows returned an error from CreateSymbolicLinkW(" + fg_Std(Link) + ", " + fg_Std(m_Dir) + ", 1): "))
			<< Message;
		EXPECT_FALSE(f_Exists("dirlink"));
	}

	// With emulation allowed a directory link is always made somehow and resolves to its target.
	NSys::NFile::fg_CreateSymbolicLink(m_Dir, f_Path("any"), 0x1, NSys::NFile::ESymbolicLinkFlag_AllowEmulated);
	EXPECT_EQ(fg_Std(m_Dir), fg_Std(CFile::fs_ResolveSymbolicLink(f_Path("any"))));
	EXPECT_NE(0u, CFile::fs_GetAttributes(f_Path("any")) & 0x2);
}

TEST_F(SymbolicLink, ResolveRefusals)
{
	f_Create("newer", std::string("\x02\x01\x00\x00\x00\x00\x00\x80", 8));
	CFile::fs_SetAttributes(f_Path("newer"), 0x402);
	EXPECT_EQ("Invalid emulated link version (102 > 101)",
		fg_Message<NFile::CExceptionFile>([&] { CFile::fs_ResolveSymbolicLink(f_Path("newer")); }));

	f_Create("plain", "x");
	EXPECT_TRUE(fg_StartsWith(fg_Message<NFile::CExceptionFile>([&] { CFile::fs_ResolveSymbolicLink(f_Path("plain")); }),
		"Windows returned an error from DeviceIoControl(FSCTL_GET_REPARSE_POINT, " + fg_Std(f_Path("plain")) + "): "));
	EXPECT_NE("<no exception>", fg_Message<NFile::CExceptionFile>([&] { CFile::fs_ResolveSymbolicLink(f_Path("missing")); }));
}

TEST(SymbolicLinkData, JunctionDataLayoutAndReading)
{
	CWStr Name(L"\\??\\C:\\Data");
	auto Data = NSys::NFile::fg_MakeMountPointReparseData(Name);
	mint n = Name.f_GetLen() * 2;
	ASSERT_EQ(n + 20, Data.f_GetLen());
	std::uint8_t const *p = Data.f_GetArray();
	EXPECT_EQ(0xA0000003u, *reinterpret_cast<std::uint32_t const *>(p));
	EXPECT_EQ(n + 12, *reinterpret_cast<std::uint16_t const *>(p + 4));
	EXPECT_EQ(0, *reinterpret_cast<std::uint16_t const *>(p + 8));
	EXPECT_EQ(n, *reinterpret_cast<std::uint16_t const *>(p + 10));
	EXPECT_EQ(n + 2, *reinterpret_cast<std::uint16_t const *>(p + 12));
	EXPECT_EQ(0, *reinterpret_cast<std::uint16_t const *>(p + 14));
	EXPECT_EQ(0, std::memcmp(p + 16, Name.f_GetStr(), size_t(n)));
	EXPECT_EQ(0u, *reinterpret_cast<std::uint32_t const *>(p + 16 + n));

	// A junction reads back as the drive path it was made for.
	EXPECT_EQ("C:/Data", fg_Std(NSys::NFile::fg_GetReparseTarget(p, Data.f_GetLen())));

	// A symbolic link's name starts 4 bytes later; a relative target keeps its form with "/".
	std::vector<std::uint8_t> Link(64, 0);
	*reinterpret_cast<std::uint32_t *>(Link.data()) = 0xA000000C;
	wchar_t const Relative[] = L"..\\x\\y";
	*reinterpret_cast<std::uint16_t *>(Link.data() + 10) = sizeof(Relative) - 2;
	std::memcpy(Link.data() + 20, Relative, sizeof(Relative) - 2);
	EXPECT_EQ("../x/y", fg_Std(NSys::NFile::fg_GetReparseTarget(Link.data(), mint(Link.size()))));

	*reinterpret_cast<std::uint32_t *>(Link.data()) = 0x80000017;
	EXPECT_EQ("Unrecognized reparse tag: 80000017",
		fg_Message<NFile::CExceptionFile>([&] { NSys::NFile::fg_GetReparseTarget(Link.data(), mint(Link.size())); }));
}
