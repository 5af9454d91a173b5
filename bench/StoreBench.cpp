// The backup's database copy: a 200 MB directory database of files between 1 KB and 4 MB, copied through a read
// check-out of the database store into a new container of 1 KB clusters (on the block-caching container stream),
// against CopyFileW of the same files into a folder; one run each, twice in turn, in the same process.
#include "projects/kexora/server/source/ContainerFileStream.h"
#include "projects/kexora/server/source/DatabaseStore.h"

#include "dravinkel/file/source/BinaryStreamFile.h"
#include "dravinkel/file/source/FileSystemVirtualFS.h"
#include "dravinkel/file/source/WindowsPath.h"

#include <benchmark/benchmark.h>

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
	// 200 << 20 is 209,715,200 bytes (200 MiB); file generation stops as soon as the running total
	// reaches it.
	constexpr std::uint64_t mc_TotalBytes = 200ull << 20;

	using NDvk::NStr::CStr;

	// Widens each char to one wchar_t with no code-page conversion, so only ASCII paths map
	// faithfully.
	std::wstring fg_Wide(std::string const &_Text)
	{
		return std::wstring(_Text.begin(), _Text.end());
	}

	// Deletes only when the path exists, so it does nothing on a tree that is already gone. The
	// path is narrowed back char by char, the reverse of fg_Wide.
	void fg_RemoveTree(std::wstring const &_Path)
	{
		if (GetFileAttributesW(_Path.c_str()) != INVALID_FILE_ATTRIBUTES)
			NDvk::NFile::CFile::fs_DeleteDirectoryRecursive(CStr(std::string(_Path.begin(), _Path.end()).c_str()), true);
	}

	// The database on disk, made once: files of log-uniform sizes in 16 directories of two levels.
	struct CDatabase
	{
		std::string m_Root;                  // "C:/.../StoreBench.<pid>"
		std::vector<std::string> m_Files;    // relative paths
		// Holds 20 entries: each top folder "dN" is followed by its four "dN/sM" children. Because
		// parents come before children, creating the folders in this order always succeeds.
		std::vector<std::string> m_Directories;
		// The sum of every file size written. Both benchmarks report it as their bytes processed.
		std::uint64_t m_Bytes = 0;

		CDatabase()
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			// The process id in the name keeps concurrent runs apart. A leftover tree with the
			// same name is removed first.
			std::wstring Base = std::wstring(Temp) + L"StoreBench." + std::to_wstring(GetCurrentProcessId());
			fg_RemoveTree(Base);
			CreateDirectoryW(Base.c_str(), nullptr);
			m_Root = std::string(Base.begin(), Base.end());
			CreateDirectoryW((Base + L"\\Db").c_str(), nullptr);

			// The fixed seed makes every run produce the same sizes, folders and contents.
			std::uint32_t State = 12345;
			auto fNext = [&] {
				State = State * 1664525u + 1013904223u;
				return State;
			};
			for (int i = 0; i < 4; ++i)
			{
				std::string Top = "d" + std::to_string(i);
				m_Directories.push_back(Top);
				for (int j = 0; j < 4; ++j)
					m_Directories.push_back(Top + "/s" + std::to_string(j));
			}
			for (auto const &Directory : m_Directories)
				CreateDirectoryW(fg_Wide(m_Root + "/Db/" + Directory).c_str(), nullptr);

			// A 4 MiB buffer filled once from the generator's top byte. Every file is written as a
			// slice of it.
			std::vector<char> Data(4 << 20);
			for (auto &Byte : Data)
				Byte = char(fNext() >> 24);
			for (int i = 0; m_Bytes < mc_TotalBytes; ++i)
			{
				// 1 KB to 4 MB, even on a logarithmic scale.
				double Fraction = double(fNext() & 0xFFFF) / 65535.0;
				// Size = 1024 · 4096^Fraction. For example, Fraction 0 gives 1024, 0.5 gives
				// 65,536, and 1 gives 4,194,304.
				std::uint64_t Size = std::uint64_t(1024.0 * std::pow(4096.0, Fraction));
				// The last file is cut to the remainder so the total lands exactly on
				// mc_TotalBytes. A remainder under 1 KB is not cut, so the total can overshoot by
				// less than one file.
				if (Size > mc_TotalBytes - m_Bytes && mc_TotalBytes - m_Bytes >= 1024)
					Size = mc_TotalBytes - m_Bytes;
				// The loop index in the name keeps every file name unique, even when two files
				// land in the same folder.
				std::string Path = m_Directories[size_t(fNext() % m_Directories.size())] + "/f" + std::to_string(i) + ".bin";
				HANDLE hFile = CreateFileW(fg_Wide(m_Root + "/Db/" + Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
				DWORD Written = 0;
				WriteFile(hFile, Data.data() + (fNext() % 1024), DWORD(Size), &Written, nullptr);
				CloseHandle(hFile);
				m_Files.push_back(Path);
				m_Bytes += Size;
			}
		}
		~CDatabase()
		{
			fg_RemoveTree(fg_Wide(m_Root));
		}
	};

	// Built on the first call by whichever benchmark runs first and shared by all four runs. It is
	// destroyed at exit, which removes the whole tree.
	CDatabase &fg_Database()
	{
		static CDatabase s_Database;
		return s_Database;
	}

	void fg_BenchStoreCopyIntoContainer(benchmark::State &_State)
	{
		CDatabase &Database = fg_Database();
		std::string Target = Database.m_Root + "/Copy.container";
		for (auto _ : _State)
		{
			// A new manager for each iteration, so no check-out survives from an earlier pass.
			CKXS_Database_VirtualFSManager Manager;
			{
				auto Opening = Manager.f_Checkout(CStr(), CKXS_Database_VirtualFSManager::ECheckoutFlag_ChangeDatabase | CKXS_Database_VirtualFSManager::ECheckoutFlag_Write);
				Opening.f_GetInternal()->f_OpenDirectory(CStr((Database.m_Root + "/Db").c_str()), Opening);
			}
			NDvk::NFile::CFile File;
			File.f_Open(CStr(Target.c_str()), NDvk::NFile::EFileOpen_Read | NDvk::NFile::EFileOpen_Write | NDvk::NFile::EFileOpen_NoCache);
			{
				// Stream, Destination and the read check-out live in this block, so they are gone
				// before File is closed.
				CKXS_ContainerFileStream Stream(File);
				NDvk::NFile::CVirtualFS Destination;
				Destination.f_Create(Stream, 1024);
				NDvk::NFile::CFileSystemInterface_VirtualFS DestinationFS(Destination);
				auto Reading = Manager.f_Checkout(CStr(), 0);
				// Copies from the root (empty path) of the read view. The result is only kept from
				// the optimizer, not checked.
				bool bCopied = Reading.f_GetInterface()->f_CopyTree(CStr(), DestinationFS, NDvk::NFile::EFileSystemCopyFlag_ClearMarker, {}, nullptr, nullptr);
				benchmark::DoNotOptimize(bCopied);
				// Flushed inside the timed region, so writing the container's last data is
				// counted.
				Destination.f_Flush();
			}
			File.f_Close(true);
			// The delete is untimed, so each pass starts without a container and pays only for
			// copying.
			_State.PauseTiming();
			DeleteFileW(fg_Wide(Target).c_str());
			_State.ResumeTiming();
		}
		_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Database.m_Bytes));
		_State.counters["files"] = double(Database.m_Files.size());
	}

	void fg_BenchCopyFileW(benchmark::State &_State)
	{
		CDatabase &Database = fg_Database();
		std::wstring Target = fg_Wide(Database.m_Root + "/CopyFolder");
		for (auto _ : _State)
		{
			// Folders are recreated inside the timed region. The parents-first order of
			// m_Directories lets every CreateDirectoryW succeed.
			CreateDirectoryW(Target.c_str(), nullptr);
			for (auto const &Directory : Database.m_Directories)
				CreateDirectoryW((Target + L"/" + fg_Wide(Directory)).c_str(), nullptr);
			for (auto const &Path : Database.m_Files)
				CopyFileW(fg_Wide(Database.m_Root + "/Db/" + Path).c_str(), (Target + L"/" + fg_Wide(Path)).c_str(), FALSE);
			_State.PauseTiming();
			fg_RemoveTree(Target);
			_State.ResumeTiming();
		}
		_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Database.m_Bytes));
	}
}

// Registered in alternation (CopyFileW, store, CopyFileW, store), so each method is measured once
// before and once after the other has read the same files. Each run is one real-time pass.
BENCHMARK(fg_BenchCopyFileW)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStoreCopyIntoContainer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchCopyFileW)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchStoreCopyIntoContainer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
