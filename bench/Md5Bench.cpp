// MD5 throughput of the framework's hash context against OpenSSL's EVP MD5 in the same run: 64 MiB fed in
// 64 KiB pieces. Prints the ratio of the two throughputs at the end.
#include "dravinkel/cryptography/source/MD5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
	// The buffer is hashed in full pieces only, so mc_TotalBytes must stay a multiple of
	// mc_PieceBytes: here 67108864 / 65536 = 1024 updates per pass, and a remainder would make the
	// last update read past the buffer.
	constexpr size_t mc_TotalBytes = 64 << 20;
	constexpr size_t mc_PieceBytes = 64 << 10;

	// Built once on first call, before either timed loop starts, from a fixed seed so both hashes
	// see the same bytes; eight bytes per draw needs the size to be a multiple of 8.
	std::vector<std::uint8_t> const &fg_Data()
	{
		static std::vector<std::uint8_t> Data = []
		{
			std::vector<std::uint8_t> Result(mc_TotalBytes);
			std::mt19937_64 Random(42);
			for (size_t i = 0; i < Result.size(); i += 8)
			{
				std::uint64_t Value = Random();
				std::memcpy(Result.data() + i, &Value, 8);
			}
			return Result;
		}();
		return Data;
	}

	void fg_BenchDvkMD5(benchmark::State &_State)
	{
		auto const &Data = fg_Data();
		for (auto _ : _State)
		{
			// A fresh context per pass, so setup and finish are timed, as on the OpenSSL side.
			NDvk::NDataProcessing::CHash_MD5 Hash;
			for (size_t i = 0; i < Data.size(); i += mc_PieceBytes)
				Hash.f_Update(Data.data() + i, mc_PieceBytes);
			std::uint8_t Digest[16];
			Hash.f_Finish(Digest);
			benchmark::DoNotOptimize(Digest);
		}
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * mc_TotalBytes);
	}

	void fg_BenchOpenSSLMD5(benchmark::State &_State)
	{
		auto const &Data = fg_Data();
		// One context for the whole run; EVP_DigestInit_ex resets it before each pass.
		EVP_MD_CTX *pContext = EVP_MD_CTX_new();
		for (auto _ : _State)
		{
			EVP_DigestInit_ex(pContext, EVP_md5(), nullptr);
			for (size_t i = 0; i < Data.size(); i += mc_PieceBytes)
				EVP_DigestUpdate(pContext, Data.data() + i, mc_PieceBytes);
			std::uint8_t Digest[EVP_MAX_MD_SIZE];
			unsigned nDigest = 0;
			EVP_DigestFinal_ex(pContext, Digest, &nDigest);
			benchmark::DoNotOptimize(Digest);
		}
		EVP_MD_CTX_free(pContext);
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * mc_TotalBytes);
	}

	BENCHMARK(fg_BenchDvkMD5)->Name("MD5/Dvk")->Unit(benchmark::kMillisecond)->MinTime(1.0);
	BENCHMARK(fg_BenchOpenSSLMD5)->Name("MD5/OpenSSL_EVP")->Unit(benchmark::kMillisecond)->MinTime(1.0);

	// Console output as usual, and the throughput of each run kept for the ratio.
	class CRatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(std::vector<Run> const &_Runs) override
		{
			ConsoleReporter::ReportRuns(_Runs);
			for (auto const &Run : _Runs)
			{
				// Runs lacking the counter leave the map as it was; entries are keyed by the name
				// set with Name(), which main looks up.
				auto iCounter = Run.counters.find("bytes_per_second");
				if (iCounter != Run.counters.end())
					m_Throughput[Run.run_name.function_name] = iCounter->second.value;
			}
		}

		std::map<std::string, double> m_Throughput;
	};
}

int main(int _nArgs, char **_pArgs)
{
	benchmark::Initialize(&_nArgs, _pArgs);
	CRatioReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	auto &Throughput = Reporter.m_Throughput;
	// A run may be missing, for instance when filtered out on the command line, and a zero OpenSSL
	// rate would divide by zero; then nothing is printed. Example: 600 and 700 MB/s give 0.857,
	// which meets the goal.
	if (Throughput.count("MD5/Dvk") && Throughput.count("MD5/OpenSSL_EVP") && Throughput["MD5/OpenSSL_EVP"] > 0)
	{
		std::printf("MD5 throughput ratio (framework / OpenSSL EVP): %.3f (goal >= 0.85)\n",
			Throughput["MD5/Dvk"] / Throughput["MD5/OpenSSL_EVP"]);
	}
	benchmark::Shutdown();
	return 0;
}
