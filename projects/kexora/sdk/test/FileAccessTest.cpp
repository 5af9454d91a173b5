/*
 * Checks what fg_CheckFileAccess answers for read (1), write (2) and both (3): 2 for a path that
 * does not exist, 1 for an access that is allowed, and 0 once writing is refused, by the read-only
 * attribute or by an access list that grants only reading. CTestFile makes and removes each file.
 * The access-list test first checks that the system kept the list and is skipped when it did not.
 */
#include "projects/kexora/sdk/source/FileAccess.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <string>
#include <vector>

namespace
{
	// Each wide character is cut to its low byte, so this keeps a path's meaning only when all its
	// characters are ASCII.
	std::string fs_Narrow(std::wstring const &_Text)
	{
		std::string Result;
		for (wchar_t Char : _Text)
			Result += char(Char);
		return Result;
	}
}

namespace
{
	// A fresh file in the test directory, deleted again (read-only bit cleared first) when the object ends.
	struct CTestFile
	{
		// m_Path is declared before m_FrameworkPath, so it is built first and can be used here.
		explicit CTestFile(wchar_t const *_pName) : m_Path(fg_TestDirectory() + L"\\" + _pName), m_FrameworkPath(fs_Narrow(m_Path).c_str())
		{
			// Removes any file a previous run left, so every test starts from a missing file.
			DeleteFileW(m_Path.c_str());
		}
		~CTestFile()
		{
			// DeleteFileW fails on a read-only file, so the attribute is cleared first.
			SetFileAttributesW(m_Path.c_str(), FILE_ATTRIBUTE_NORMAL);
			DeleteFileW(m_Path.c_str());
		}
		bool f_Create() const
		{
			// CREATE_ALWAYS makes a new empty file or empties an existing one. The handle is
			// closed at once, so only the file itself stays.
			HANDLE hFile = CreateFileW(m_Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
			if (hFile == INVALID_HANDLE_VALUE)
				return false;
			CloseHandle(hFile);
			return true;
		}
		// The answers for read (1), write (2) and both (3).
		std::vector<std::uint32_t> f_Answers() const
		{
			return {NDvk::NSys::NFile::fg_CheckFileAccess(m_FrameworkPath, 1), NDvk::NSys::NFile::fg_CheckFileAccess(m_FrameworkPath, 2),
				NDvk::NSys::NFile::fg_CheckFileAccess(m_FrameworkPath, 3)};
		}

		std::wstring m_Path;
		NDvk::NStr::CStr m_FrameworkPath;
	};

	// Sets an access list that lets everyone read and nobody write; the system's error.
	DWORD fs_SetReadOnlyAccessList(std::wstring const &_Path)
	{
		PSID pEveryone = nullptr;
		SID_IDENTIFIER_AUTHORITY World = SECURITY_WORLD_SID_AUTHORITY;
		if (!AllocateAndInitializeSid(&World, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &pEveryone))
			return GetLastError();
		EXPLICIT_ACCESSW Entry = {};
		Entry.grfAccessPermissions = GENERIC_READ;
		Entry.grfAccessMode = SET_ACCESS;
		Entry.grfInheritance = NO_INHERITANCE;
		Entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
		Entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
		Entry.Trustee.ptstrName = static_cast<LPWSTR>(pEveryone);
		PACL pAcl = nullptr;
		DWORD Result = SetEntriesInAclW(1, &Entry, nullptr, &pAcl);
		if (Result == ERROR_SUCCESS)
		{
			// PROTECTED_DACL_SECURITY_INFORMATION stops entries inherited from the directory, so
			// the file's list holds only the one read entry.
			Result = SetNamedSecurityInfoW(const_cast<wchar_t *>(_Path.c_str()), SE_FILE_OBJECT,
				DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, pAcl, nullptr);
			LocalFree(pAcl);
		}
		FreeSid(pEveryone);
		return Result;
	}

	// Whether the file carries the one-entry list set above: Wine accepts a list but gives the default one back.
	bool fs_KeepsTheAccessList(std::wstring const &_Path)
	{
		PACL pReadBack = nullptr;
		PSECURITY_DESCRIPTOR pDescriptor = nullptr;
		if (GetNamedSecurityInfoW(_Path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pReadBack, nullptr, &pDescriptor)
			!= ERROR_SUCCESS)
			return false;
		// A list with a single entry is taken as the one set above. No list, or any other count,
		// means it was not kept.
		bool bKept = pReadBack && pReadBack->AceCount == 1;
		LocalFree(pDescriptor);
		return bKept;
	}

	// Read is allowed and gives 1, while write and both give 0.
	std::vector<std::uint32_t> const gc_ReadOnlyAnswers = {1, 0, 0};
}

TEST(SdkFileAccess, MissingAndPlainFilesAnswerTwoAndOne)
{
	CTestFile File(L"FileAccessTest.txt");
	// The constructor deleted the file, so all three answers are 2.
	EXPECT_EQ((std::vector<std::uint32_t>{2, 2, 2}), File.f_Answers());
	// A missing folder on the path also gives 2.
	EXPECT_EQ(2u, NDvk::NSys::NFile::fg_CheckFileAccess(NDvk::NStr::CStr(fs_Narrow(fg_TestDirectory() + L"\\NoSuchFolder\\x").c_str()), 1));
	ASSERT_TRUE(File.f_Create());
	EXPECT_EQ((std::vector<std::uint32_t>{1, 1, 1}), File.f_Answers());
}

TEST(SdkFileAccess, TheReadOnlyAttributeRefusesWriting)
{
	CTestFile File(L"FileAccessReadOnly.txt");
	ASSERT_TRUE(File.f_Create());
	ASSERT_TRUE(SetFileAttributesW(File.m_Path.c_str(), FILE_ATTRIBUTE_READONLY));
	EXPECT_EQ(gc_ReadOnlyAnswers, File.f_Answers());
}

TEST(SdkFileAccess, AnAccessListWithoutWriteRefusesWriting)
{
	CTestFile File(L"FileAccessList.txt");
	ASSERT_TRUE(File.f_Create());
	ASSERT_EQ(DWORD(ERROR_SUCCESS), fs_SetReadOnlyAccessList(File.m_Path));
	if (!fs_KeepsTheAccessList(File.m_Path))
		GTEST_SKIP() << "This system keeps no access lists on files (Wine): the refusal through the list cannot be reached here.";
	EXPECT_EQ(gc_ReadOnlyAnswers, File.f_Answers());
}
