#include "projects/kexora/sdk/source/FileAccess.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <string>

namespace
{
	std::string fs_Narrow(std::wstring const &_Text)
	{
		std::string Result;
		for (wchar_t Char : _Text)
			Result += char(Char);
		return Result;
	}
}

TEST(SdkFileAccess, AnswersFromTheFilesAccessList)
{
	std::wstring Path = fg_TestDirectory() + L"\\FileAccessTest.txt";
	DeleteFileW(Path.c_str());
	NDvk::NStr::CStr FrameworkPath(fs_Narrow(Path).c_str());
	EXPECT_EQ(2u, NDvk::NSys::NFile::fg_CheckFileAccess(FrameworkPath, 1));
	EXPECT_EQ(2u, NDvk::NSys::NFile::fg_CheckFileAccess(NDvk::NStr::CStr(fs_Narrow(fg_TestDirectory() + L"\\NoSuchFolder\\x").c_str()), 1));

	HANDLE hFile = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
	CloseHandle(hFile);
	EXPECT_EQ(1u, NDvk::NSys::NFile::fg_CheckFileAccess(FrameworkPath, 1));
	EXPECT_EQ(1u, NDvk::NSys::NFile::fg_CheckFileAccess(FrameworkPath, 3));

	// An access list that lets everyone read and nobody write.
	PSID pEveryone = nullptr;
	SID_IDENTIFIER_AUTHORITY World = SECURITY_WORLD_SID_AUTHORITY;
	ASSERT_TRUE(AllocateAndInitializeSid(&World, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &pEveryone));
	EXPLICIT_ACCESSW Entry = {};
	Entry.grfAccessPermissions = GENERIC_READ;
	Entry.grfAccessMode = SET_ACCESS;
	Entry.grfInheritance = NO_INHERITANCE;
	Entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
	Entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
	Entry.Trustee.ptstrName = static_cast<LPWSTR>(pEveryone);
	PACL pAcl = nullptr;
	ASSERT_EQ(DWORD(ERROR_SUCCESS), SetEntriesInAclW(1, &Entry, nullptr, &pAcl));
	DWORD Result = SetNamedSecurityInfoW(const_cast<wchar_t *>(Path.c_str()), SE_FILE_OBJECT,
		DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, pAcl, nullptr);
	LocalFree(pAcl);
	FreeSid(pEveryone);
	ASSERT_EQ(DWORD(ERROR_SUCCESS), Result);
	// Wine accepts the access list but gives the file's default one back. It does honour the read-only attribute in
	// its access checks, so where the list is not kept the refusal is reached through that attribute.
	PACL pReadBack = nullptr;
	PSECURITY_DESCRIPTOR pDescriptor = nullptr;
	ASSERT_EQ(DWORD(ERROR_SUCCESS), GetNamedSecurityInfoW(Path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
										nullptr, &pReadBack, nullptr, &pDescriptor));
	bool bKept = pReadBack && pReadBack->AceCount == 1;
	LocalFree(pDescriptor);
	if (!bKept)
	{
		ASSERT_TRUE(SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_READONLY));
	}
	EXPECT_EQ(1u, NDvk::NSys::NFile::fg_CheckFileAccess(FrameworkPath, 1));
	EXPECT_EQ(0u, NDvk::NSys::NFile::fg_CheckFileAccess(FrameworkPath, 2));
	EXPECT_EQ(0u, NDvk::NSys::NFile::fg_CheckFileAccess(FrameworkPath, 3));
	SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
	DeleteFileW(Path.c_str());
}
