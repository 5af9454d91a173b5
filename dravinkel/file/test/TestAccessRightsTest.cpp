#include "FileTestSupport.h"

#include "dravinkel/file/source/platform/TestAccessRights.h"

using namespace NDvk;
using namespace NFileTest;

using TestAccessRights = CScratchDirectory;

TEST_F(TestAccessRights, ProbesAndCleansUp)
{
	// A missing directory is created and stays; the scratch objects go.
	EXPECT_TRUE(NSys::NFile::fg_TestAccessRights(NStr::CStrNonTracked(f_Path("new/deeper"))));
	EXPECT_TRUE(f_Exists("new/deeper"));
	EXPECT_EQ(0u, NFile::CFile::fs_FindFiles(f_Path("new/deeper/*"), 0x21, false, false).f_GetLen());

	// A place where nothing can be created answers false without throwing.
	f_Create("file", "x");
	EXPECT_FALSE(NSys::NFile::fg_TestAccessRights(NStr::CStrNonTracked(f_Path("file"))));
}
