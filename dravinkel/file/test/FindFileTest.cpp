// Directory enumeration: entries as framework paths with their portable attributes.
#include "FileTestSupport.h"

#include "dravinkel/file/source/platform/FindFile.h"
#include "dravinkel/function/source/Pointer.h"

#include <map>

using namespace NDvk;
using namespace NFileTest;
using namespace NDvk::NSys::NFile;
using NDvk::NFile::CFile;

using FindFile = CScratchDirectory;

namespace
{
	// Every entry of a search with its attributes.
	std::map<std::string, std::uint32_t> fg_List(CStr const &_Pattern, bool *o_pValid = nullptr)
	{
		// The map keys by path, so the order in which the search returns entries does not matter
		// to the comparisons below.
		std::map<std::string, std::uint32_t> Result;
		CFindHandle *pFind = fg_FindOpen(_Pattern);
		// For a missing directory or a pattern with no match, the search still yields a handle,
		// and only its invalid m_hSearch tells the caller so.
		if (o_pValid)
			*o_pValid = pFind->m_hSearch != INVALID_HANDLE_VALUE;
		std::uint32_t Attributes = 0;
		while (CStr const *pPath = fg_FindNext(Attributes, pFind))
			Result[fg_Std(*pPath)] = Attributes;
		fg_FindClose(pFind);
		return Result;
	}
}

TEST_F(FindFile, EntriesAndTheirAttributes)
{
	f_Create("file.txt", "x");
	f_Create("ro.txt", "x");
	f_Create("hidden.txt", "x");
	SetFileAttributesW(f_WindowsPath("ro.txt").f_GetStr(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
	SetFileAttributesW(f_WindowsPath("hidden.txt").f_GetStr(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
	CreateDirectoryW(f_WindowsPath("dir").f_GetStr(), nullptr);
	f_Create("marked.txt", "x");
	CFile::fs_SetAttributes(f_Path("marked.txt"), 0x240);
	CFile::fs_SetAttributes(f_Path("dir"), 0x40);

	// Each value is the plain file's 0x20 combined with what was set: ro.txt 0x20|0x8 = 0x28,
	// hidden.txt 0x20|0x14 = 0x34, marked.txt 0x240|0x20 = 0x260, and the directory's 0x1 with the
	// 0x40 set on it gives 0x41.
	std::map<std::string, std::uint32_t> Expected = {
		{fg_Std(f_Path("file.txt")), 0x20},
		{fg_Std(f_Path("ro.txt")), 0x28},
		{fg_Std(f_Path("hidden.txt")), 0x34},
		{fg_Std(f_Path("dir")), 0x41},
		{fg_Std(f_Path("marked.txt")), 0x260},
	};
	// Only the five created entries are expected, so "." and ".." are never reported.
	EXPECT_EQ(Expected, fg_List(m_Dir + "/*"));
	EXPECT_EQ((std::map<std::string, std::uint32_t>{{fg_Std(f_Path("ro.txt")), 0x28}}), fg_List(m_Dir + "/ro*"));
	// Backslashes on input give the same framework paths.
	CStr Backslashed = m_Dir + "/*";
	// The slashes are replaced in place through fp_GetMutableChars; the expected keys keep forward
	// slashes.
	for (mint i = 0; i < Backslashed.f_GetLen(); ++i)
	{
		if (Backslashed.f_GetStr()[i] == '/')
			Backslashed.fp_GetMutableChars()[i] = '\\';
	}
	EXPECT_EQ(Expected, fg_List(Backslashed));
	CFile::fs_SetAttributes(f_Path("dir"), 0);
}

TEST_F(FindFile, EmptyAndMissingDirectories)
{
	CreateDirectoryW(f_WindowsPath("empty").f_GetStr(), nullptr);
	bool bValid = false;
	// An empty directory yields no entries, yet its search is valid.
	EXPECT_TRUE(fg_List(f_Path("empty/*"), &bValid).empty());
	EXPECT_TRUE(bValid); // "." and ".." matched
	EXPECT_TRUE(fg_List(f_Path("missing/*"), &bValid).empty());
	EXPECT_FALSE(bValid);
	// A pattern with no match in an existing directory reports an invalid search, just as a
	// missing directory does.
	EXPECT_TRUE(fg_List(f_Path("nothing*"), &bValid).empty());
	EXPECT_FALSE(bValid);

	// The end stays the end.
	CFindHandle *pFind = fg_FindOpen(f_Path("empty/*"));
	std::uint32_t Attributes;
	EXPECT_EQ(nullptr, fg_FindNext(Attributes, pFind));
	EXPECT_EQ(nullptr, fg_FindNext(Attributes, pFind));
	// After the exhausted calls, the handle's m_State reads 2.
	EXPECT_EQ(2u, pFind->m_State);
	fg_FindClose(pFind);
}

TEST_F(FindFile, DamagedAttributeStreamThrows)
{
	f_Create("f", "x");
	// Two bytes written to this named stream of f make the next enumeration step fail when it
	// reads the entry's attributes.
	f_Create("f:VrxExtAttribs:$DATA", "\x01\x01");
	CFindHandle *pFind = fg_FindOpen(m_Dir + "/*");
	std::uint32_t Attributes;
	// The throw leaves the handle open, so it still has to be closed.
	EXPECT_EQ("Read call would have read past end of file", fg_Message<NFile::CExceptionFile>([&] { fg_FindNext(Attributes, pFind); }));
	fg_FindClose(pFind);
}

TEST(FindFilePattern, PatternWithoutDirectory)
{
	EXPECT_EQ("Could not find the end of the path", fg_Message<NFile::CExceptionFile>([&] { fg_FindOpen(CStr()); }));

	// A relative name resolves against the current directory, so it always has a directory part.
	CFindHandle *pFind = fg_FindOpen(CStr("*"));
	// Only the first fs_GetCurrentDirectory().f_GetLen() characters are compared, so the prefix
	// may go on past the directory, for example with its trailing separator.
	EXPECT_EQ(0, wcsncmp(pFind->m_Prefix.f_GetStr(), NSys::fg_ConvertStr<CWStr>(CFile::fs_GetCurrentDirectory()).f_GetStr(),
		size_t(CFile::fs_GetCurrentDirectory().f_GetLen())));
	fg_FindClose(pFind);

	// A network pattern keeps its two leading slashes and the server in the prefix.
	pFind = fg_FindOpen(CStr("//dvk-no-such-server.invalid/share/*"));
	// The server does not exist, yet opening still returns a handle with the prefix set; the
	// prefix ends with the separator before the wildcard.
	EXPECT_EQ(std::wstring(L"//dvk-no-such-server.invalid/share/"), std::wstring(pFind->m_Prefix.f_GetStr()));
	fg_FindClose(pFind);
}
