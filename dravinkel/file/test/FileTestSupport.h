#pragma once
// Scratch directories for the disk-file tests and small helpers around them.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "dravinkel/core/source/platform/PlatformText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace NFileTest
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::CWStr;

	inline std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// Deletes a directory tree with plain Windows calls (read-only bits cleared first).
	inline void fg_RemoveTree(CWStr const &_Path)
	{
		WIN32_FIND_DATAW Data;
		CWStr Pattern = _Path + L"\\*";
		HANDLE hFind = FindFirstFileW(Pattern.f_GetStr(), &Data);
		if (hFind != INVALID_HANDLE_VALUE)
		{
			do
			{
				CWStr Name(Data.cFileName);
				if (Name == L"." || Name == L"..")
					continue;
				CWStr Child = _Path + L"\\" + Name;
				SetFileAttributesW(Child.f_GetStr(), FILE_ATTRIBUTE_NORMAL);
				if ((Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(Data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
					fg_RemoveTree(Child);
				else if (!DeleteFileW(Child.f_GetStr()))
					RemoveDirectoryW(Child.f_GetStr());
			} while (FindNextFileW(hFind, &Data));
			FindClose(hFind);
		}
		SetFileAttributesW(_Path.f_GetStr(), FILE_ATTRIBUTE_NORMAL);
		RemoveDirectoryW(_Path.f_GetStr());
	}

	// A fresh directory under the system's temporary folder, removed with everything in it afterwards.
	class CScratchDirectory : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			// Process ids are reused, and a directory left behind by an earlier crashed run must not stop this one:
			// take the first name that is free.
			static int s_Counter = 0;
			LARGE_INTEGER Ticks;
			QueryPerformanceCounter(&Ticks);
			bool bCreated = false;
			for (int iAttempt = 0; iAttempt < 1000 && !bCreated; ++iAttempt)
			{
				wchar_t Name[96];
				swprintf(Name, 96, L"DvkFileTest.%lu.%llx.%d", GetCurrentProcessId(), (unsigned long long)Ticks.QuadPart, ++s_Counter);
				mp_Windows = CWStr(Temp) + Name;
				bCreated = CreateDirectoryW(mp_Windows.f_GetStr(), nullptr) != 0;
			}
			ASSERT_TRUE(bCreated);
			m_Dir = NDvk::NFile::fg_NormalizePath<CStr>(mp_Windows);
		}
		void TearDown() override
		{
			fg_RemoveTree(mp_Windows);
		}

		// A path inside the scratch directory.
		CStr f_Path(char const *_pName) const
		{
			return m_Dir + "/" + _pName;
		}
		CWStr f_WindowsPath(char const *_pName) const
		{
			return mp_Windows + L"\\" + NDvk::NSys::fg_ConvertStr<CWStr>(CStr(_pName));
		}

		// Writes bytes with plain Windows calls.
		void f_Create(char const *_pName, std::string const &_Bytes) const
		{
			HANDLE hFile = CreateFileW(f_WindowsPath(_pName).f_GetStr(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, 0, nullptr);
			ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
			DWORD Written = 0;
			if (!_Bytes.empty())
				WriteFile(hFile, _Bytes.data(), DWORD(_Bytes.size()), &Written, nullptr);
			CloseHandle(hFile);
		}
		// Reads a whole file with plain Windows calls; "<missing>" when it cannot be opened.
		std::string f_Contents(char const *_pName) const
		{
			HANDLE hFile = CreateFileW(f_WindowsPath(_pName).f_GetStr(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
				nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
			if (hFile == INVALID_HANDLE_VALUE)
				return "<missing>";
			std::string Result;
			char Buffer[4096];
			DWORD Read;
			while (ReadFile(hFile, Buffer, sizeof(Buffer), &Read, nullptr) && Read)
				Result.append(Buffer, Read);
			CloseHandle(hFile);
			return Result;
		}
		bool f_Exists(char const *_pName) const
		{
			return GetFileAttributesW(f_WindowsPath(_pName).f_GetStr()) != INVALID_FILE_ATTRIBUTES;
		}

		CStr m_Dir;
		CWStr mp_Windows;
	};

	// The message of the exception of type t_CException that _fCall throws; "<no exception>" otherwise.
	template <typename t_CException, typename t_FCall>
	std::string fg_Message(t_FCall &&_fCall)
	{
		try
		{
			_fCall();
		}
		catch (t_CException const &_Exception)
		{
			return fg_Std(_Exception.f_GetErrorStr());
		}
		return "<no exception>";
	}

	// Whether a message begins with a text.
	inline bool fg_StartsWith(std::string const &_Text, std::string const &_Prefix)
	{
		return _Text.compare(0, _Prefix.size(), _Prefix) == 0;
	}
}
