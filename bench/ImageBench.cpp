// Pixel-format conversion of a 1024 x 1024 picture against a plain loop over a byte vector, and the PNG and JPEG
// codecs over a memory stream.
#include "dravinkel/graphics/source/Image.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "projects/xrcc/source/ImageIO.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace NDvk;
using namespace NDvk::NGraphics;

namespace
{
	constexpr std::uint32_t mc_Size = 1024;

	// Writes a fixed pattern over every byte of the image through a write lock and releases the
	// lock, so conversion and encoding work on the same uneven data on every run.
	void fg_Fill(CImage &_Image)
	{
		CImageLock Lock;
		_Image.f_LockWrite(Lock);
		for (mint i = 0; i < _Image.f_GetDataSize(); ++i)
			Lock.m_pData[i] = std::uint8_t((i * 31) ^ (i >> 9));
		_Image.f_Unlock(Lock);
	}

	void BM_Convert_Image(benchmark::State &_State)
	{
		CMemoryImage Source;
		CMemoryImage Destination;
		Source.f_Create(EPixelFormat_B8G8R8A8, {mc_Size, mc_Size, 1, 1}, {});
		Destination.f_Create(EPixelFormat_R8G8B8, {mc_Size, mc_Size, 1, 1}, {});
		fg_Fill(Source);
		for (auto _ : _State)
			benchmark::DoNotOptimize(Source.f_Convert(Destination));
		// Both conversion benchmarks count source bytes at 4 per pixel: 1024 * 1024 * 4 = 4194304
		// per iteration.
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * mc_Size * mc_Size * 4);
	}
	BENCHMARK(BM_Convert_Image);

	void BM_Convert_PlainLoop(benchmark::State &_State)
	{
		std::vector<std::uint8_t> Source(size_t(mc_Size) * mc_Size * 4);
		std::vector<std::uint8_t> Destination(size_t(mc_Size) * mc_Size * 3);
		for (size_t i = 0; i < Source.size(); ++i)
			Source[i] = std::uint8_t((i * 31) ^ (i >> 9));
		for (auto _ : _State)
		{
			for (size_t p = 0; p < size_t(mc_Size) * mc_Size; ++p)
			{
				// Each pixel takes source bytes 2, 1 and 0 as destination bytes 0, 1 and 2,
				// dropping byte 3, the same reordering the image conversion is timed on.
				Destination[p * 3] = Source[p * 4 + 2];
				Destination[p * 3 + 1] = Source[p * 4 + 1];
				Destination[p * 3 + 2] = Source[p * 4];
			}
			benchmark::DoNotOptimize(Destination.data());
		}
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * mc_Size * mc_Size * 4);
	}
	BENCHMARK(BM_Convert_PlainLoop);

	template <typename t_CCodec>
	void BM_Codec_RoundTrip(benchmark::State &_State)
	{
		CMemoryImage Source;
		Source.f_Create(EPixelFormat_B8G8R8, {512, 512, 1, 1}, {});
		fg_Fill(Source);
		t_CCodec Codec;
		for (auto _ : _State)
		{
			// A new memory stream in each iteration, so every pass encodes into an empty stream.
			NStream::CBinaryStreamMemory Stream;
			Codec.f_Write(Source, Stream);
			// Rewinding is needed, since after the write the position sits at the end of the
			// encoded data and the read would find nothing.
			Stream.f_SetPosition(0);
			CMemoryImage Read;
			benchmark::DoNotOptimize(Codec.f_Read(Read, Stream));
		}
		// Counts the raw 512 * 512 * 3 = 786432 source bytes, not the encoded size, so both codecs
		// share one base.
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * 512 * 512 * 3);
	}
	BENCHMARK(BM_Codec_RoundTrip<NXRCC::CImageIO_Png>);
	BENCHMARK(BM_Codec_RoundTrip<NXRCC::CImageIO_Jpeg>);
}

BENCHMARK_MAIN();
