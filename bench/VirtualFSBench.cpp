// Throughput of files inside a virtual-file-system container held in memory: a 16 MiB file written and read in
// 4 KiB pieces through the file stream, against the same copies into a plain memory stream in the same run, and
// small files created and read through paths.
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/file/source/VirtualFSStream.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
	// 16 << 20 is 16,777,216 bytes and 4 << 10 is 4,096, so each write or read loop below makes
	// 4,096 piece-sized calls.
	constexpr size_t mc_FileBytes = 16 << 20;
	constexpr size_t mc_PieceBytes = 4 << 10;

	using NDvk::NFile::CVirtualFS;

	void fg_BenchVirtualFSWriteRead(benchmark::State &_State)
	{
		std::vector<char> Piece(mc_PieceBytes, 'v');
		for (auto _ : _State)
		{
			NDvk::NStream::CBinaryStreamMemory Container;
			CVirtualFS FS;
			// A new container and file system are built on each iteration, so every run writes
			// into an empty file rather than over the previous run's data.
			FS.f_Create(Container, 1024);
			{
				NDvk::NFile::CBinaryStreamVirtualFSFile File;
				FS.f_OpenFile(File.m_File, "data", CVirtualFS::mc_OpenFlag_Write);
				for (size_t i = 0; i < mc_FileBytes; i += mc_PieceBytes)
					File.f_FeedBytes(Piece.data(), Piece.size());
				// Rewinding to 0 makes the read loop cover exactly the bytes that were just
				// written.
				File.f_SetPosition(0);
				for (size_t i = 0; i < mc_FileBytes; i += mc_PieceBytes)
					File.f_ConsumeBytes(Piece.data(), Piece.size());
			}
			FS.f_Flush();
			benchmark::DoNotOptimize(Container.f_GetData());
		}
		// Each iteration both writes and reads the whole file, so it counts 2 × 16 MiB = 32 MiB.
		_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(2 * mc_FileBytes));
	}

	void fg_BenchMemoryStreamWriteRead(benchmark::State &_State)
	{
		std::vector<char> Piece(mc_PieceBytes, 'v');
		for (auto _ : _State)
		{
			// This is the baseline, with the same write, rewind and read pattern but no container
			// layer in between.
			NDvk::NStream::CBinaryStreamMemory Stream;
			for (size_t i = 0; i < mc_FileBytes; i += mc_PieceBytes)
				Stream.f_FeedBytes(Piece.data(), Piece.size());
			Stream.f_SetPosition(0);
			for (size_t i = 0; i < mc_FileBytes; i += mc_PieceBytes)
				Stream.f_ConsumeBytes(Piece.data(), Piece.size());
			benchmark::DoNotOptimize(Stream.f_GetData());
		}
		_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(2 * mc_FileBytes));
	}

	void fg_BenchVirtualFSSmallFiles(benchmark::State &_State)
	{
		std::string Data(300, 's');
		for (auto _ : _State)
		{
			NDvk::NStream::CBinaryStreamMemory Container;
			CVirtualFS FS;
			FS.f_Create(Container, 1024);
			// The directory path exists before any file is opened under it.
			FS.f_CreateDirectory("dir/sub");
			for (int i = 0; i < 1000; ++i)
			{
				NDvk::NFile::CBinaryStreamVirtualFSFile File;
				FS.f_OpenFile(File.m_File, ("dir/sub/f" + std::to_string(i)).c_str(), CVirtualFS::mc_OpenFlag_Write);
				File.f_FeedBytes(Data.data(), Data.size());
			}
			// A single vector is reused for every read.
			NDvk::NContainer::TCVector<std::uint8_t> Back;
			for (int i = 0; i < 1000; ++i)
				benchmark::DoNotOptimize(FS.f_ReadFileToVector(("dir/sub/f" + std::to_string(i)).c_str(), Back));
		}
		// Items are the 1,000 small files created and read back in each iteration.
		_State.SetItemsProcessed(int64_t(_State.iterations()) * 1000);
	}
}

BENCHMARK(fg_BenchVirtualFSWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchMemoryStreamWriteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(fg_BenchVirtualFSSmallFiles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
