// One backup of a 200 MB directory database (files of 1 KB to 4 MB in nested folders) into a new container through
// the database store, against a plain copy of the same files with the system's file copy into a folder tree. One run
// each, twice in turn with the plain copy first, so that neither side alone pays for the system still writing out
// the freshly made database. The database lives in the temporary folder and is removed at the end.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/WindowsPath.h"
#include "projects/kexora/backupservice/source/BackupVirtualFS.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
	constexpr std::uint64_t gc_TotalBytes = 200ull << 20;

	struct CDatabase
	{
		std::wstring m_Root;
		std::vector<std::wstring> m_Files; // relative, "\" separated
		std::uint64_t m_Bytes = 0;

		CDatabase()
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			m_Root = std::wstring(Temp) + L"DvkBackupBench";
			fs_DeleteTree(m_Root);
			CreateDirectoryW(m_Root.c_str(), nullptr);
			CreateDirectoryW((m_Root + L"\\Db").c_str(), nullptr);
			std::mt19937_64 Random(11);
			std::vector<char> Data(4 << 20);
			for (char &Byte : Data)
				Byte = char(Random());
			// Sizes spread evenly on a logarithmic scale from 1 KB to 4 MB, in 16 folders of 4 subfolders.
			std::uniform_real_distribution<double> Scale(std::log(1024.0), std::log(4.0 * 1024 * 1024));
			for (int iFile = 0; m_Bytes < gc_TotalBytes; ++iFile)
			{
				std::uint64_t Size = std::uint64_t(std::exp(Scale(Random)));
				Size = std::min(Size, gc_TotalBytes - m_Bytes);
				std::wstring Folder = L"P" + std::to_wstring(iFile % 16);
				std::wstring Sub = Folder + L"\\S" + std::to_wstring(iFile % 4);
				CreateDirectoryW((m_Root + L"\\Db\\" + Folder).c_str(), nullptr);
				CreateDirectoryW((m_Root + L"\\Db\\" + Sub).c_str(), nullptr);
				std::wstring Name = Sub + L"\\F" + std::to_wstring(iFile) + L".bin";
				HANDLE hFile = CreateFileW((m_Root + L"\\Db\\" + Name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
				DWORD Written = 0;
				WriteFile(hFile, Data.data() + (Random() % (Data.size() - Size + 1)), DWORD(Size), &Written, nullptr);
				CloseHandle(hFile);
				m_Files.push_back(Name);
				m_Bytes += Size;
			}
			HANDLE hLog = CreateFileW((m_Root + L"\\Db.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
			DWORD Written = 0;
			WriteFile(hLog, Data.data(), 65536, &Written, nullptr);
			CloseHandle(hLog);
		}
		~CDatabase()
		{
			fs_DeleteTree(m_Root);
		}

		NDvk::NStr::CStr f_Path(wchar_t const *_pName) const
		{
			return NDvk::NFile::fg_NormalizePath<NDvk::NStr::CStr>(NDvk::NStr::CWStr((m_Root + L"\\" + _pName).c_str()));
		}

		// Deletes a tree (failures left to the next run, which starts by deleting it again).
		static void fs_DeleteTree(std::wstring const &_Directory)
		{
			try
			{
				NDvk::NFile::CFile::fs_DeleteDirectoryRecursive(NDvk::NFile::fg_NormalizePath<NDvk::NStr::CStr>(NDvk::NStr::CWStr(_Directory.c_str())), true);
			}
			catch (NDvk::NException::CException const &)
			{
			}
		}
	};

	CDatabase &fg_Database()
	{
		static CDatabase Database;
		return Database;
	}

	void BM_Backup_Store(benchmark::State &_State)
	{
		CDatabase &Database = fg_Database();
		std::atomic<std::uint8_t> bStop{0};
		for (auto _ : _State)
		{
			if (!fg_BackupVirtualFS(Database.f_Path(L"Db"), Database.f_Path(L"Db.log"), Database.f_Path(L"Backups"), 0, bStop))
				_State.SkipWithError("backup failed");
		}
		_State.SetBytesProcessed(std::int64_t(Database.m_Bytes));
		CDatabase::fs_DeleteTree(Database.m_Root + L"\\Backups");
	}

	void BM_Backup_PlainCopy(benchmark::State &_State)
	{
		CDatabase &Database = fg_Database();
		std::wstring Target = Database.m_Root + L"\\PlainCopy";
		for (auto _ : _State)
		{
			CreateDirectoryW(Target.c_str(), nullptr);
			CopyFileW((Database.m_Root + L"\\Db.log").c_str(), (Target + L"\\TransactionLog").c_str(), FALSE);
			for (auto const &Name : Database.m_Files)
			{
				std::wstring To = Target + L"\\" + Name;
				for (size_t Separator = To.find(L'\\', Target.size() + 1); Separator != std::wstring::npos; Separator = To.find(L'\\', Separator + 1))
					CreateDirectoryW(To.substr(0, Separator).c_str(), nullptr);
				if (!CopyFileW((Database.m_Root + L"\\Db\\" + Name).c_str(), To.c_str(), FALSE))
					_State.SkipWithError("copy failed");
			}
		}
		_State.SetBytesProcessed(std::int64_t(Database.m_Bytes));
		CDatabase::fs_DeleteTree(Target);
	}

	BENCHMARK(BM_Backup_PlainCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_Backup_Store)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_Backup_PlainCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_Backup_Store)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
