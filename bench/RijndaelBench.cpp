// Throughput of the channel cipher (32-byte-block Rijndael, 32-byte key) in its chained and code-book modes on
// packet-sized buffers, beside OpenSSL's AES-256-CBC on the same buffers as a yardstick (a 16-byte block and, where
// the processor has them, hardware instructions: a bound for the table-driven cipher, not a like-for-like match).
#include "projects/xrcc/source/XRRijndael.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{
	// The same seed always yields the same bytes, so every benchmark here uses one key (seed 1)
	// and one input (seed 2) of the requested length.
	std::vector<std::uint8_t> fg_Bytes(size_t _Length, unsigned _Seed)
	{
		std::vector<std::uint8_t> Bytes(_Length);
		std::mt19937 Random(_Seed);
		for (auto &Byte : Bytes)
			Byte = std::uint8_t(Random());
		return Bytes;
	}

	void fg_BenchRijndael(benchmark::State &_State, std::int32_t _Mode)
	{
		auto Key = fg_Bytes(32, 1);
		// range(0) is the Arg given at registration: 128 or 16384 bytes, both whole multiples of
		// the 32-byte and 16-byte blocks.
		auto Plain = fg_Bytes(size_t(_State.range(0)), 2);
		std::vector<std::uint8_t> Out(Plain.size());
		NXRCC::CXRRijndael Cipher;
		Cipher.f_MakeKey(Key.data());
		for (auto _ : _State)
		{
			Cipher.f_Encrypt(Plain.data(), Out.data(), Plain.size(), _Mode);
			benchmark::DoNotOptimize(Out.data());
		}
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * _State.range(0));
	}

	void fg_BenchRijndaelCBC(benchmark::State &_State)
	{
		fg_BenchRijndael(_State, NXRCC::CXRRijndael::mc_Mode_CBC);
	}

	void fg_BenchRijndaelECB(benchmark::State &_State)
	{
		fg_BenchRijndael(_State, NXRCC::CXRRijndael::mc_Mode_ECB);
	}

	void fg_BenchRijndaelDecryptCBC(benchmark::State &_State)
	{
		auto Key = fg_Bytes(32, 1);
		// The input is the same random buffer the encrypt runs use, decrypted as if it were
		// ciphertext.
		auto Cipher = fg_Bytes(size_t(_State.range(0)), 2);
		std::vector<std::uint8_t> Out(Cipher.size());
		NXRCC::CXRRijndael Rijndael;
		Rijndael.f_MakeKey(Key.data());
		for (auto _ : _State)
		{
			Rijndael.f_Decrypt(Cipher.data(), Out.data(), Cipher.size(), NXRCC::CXRRijndael::mc_Mode_CBC);
			benchmark::DoNotOptimize(Out.data());
		}
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * _State.range(0));
	}

	void fg_BenchOpenSSLAes256CBC(benchmark::State &_State)
	{
		auto Key = fg_Bytes(32, 1);
		auto Plain = fg_Bytes(size_t(_State.range(0)), 2);
		std::vector<std::uint8_t> Out(Plain.size());
		std::uint8_t IV[16] = {};
		EVP_CIPHER_CTX *pContext = EVP_CIPHER_CTX_new();
		EVP_EncryptInit_ex(pContext, EVP_aes_256_cbc(), nullptr, Key.data(), IV);
		// With padding off, each update emits exactly the input length for these block-aligned
		// sizes and no final call is needed; the context is never re-initialised, so each pass
		// continues the chain from the previous pass's last block.
		EVP_CIPHER_CTX_set_padding(pContext, 0);
		for (auto _ : _State)
		{
			int nOut = 0;
			EVP_EncryptUpdate(pContext, Out.data(), &nOut, Plain.data(), int(Plain.size()));
			benchmark::DoNotOptimize(Out.data());
		}
		EVP_CIPHER_CTX_free(pContext);
		_State.SetBytesProcessed(std::int64_t(_State.iterations()) * _State.range(0));
	}
}

// Each registration runs at a packet-sized 128 bytes and at 16 KiB.
BENCHMARK(fg_BenchRijndaelCBC)->Arg(128)->Arg(16 << 10);
BENCHMARK(fg_BenchRijndaelECB)->Arg(128)->Arg(16 << 10);
BENCHMARK(fg_BenchRijndaelDecryptCBC)->Arg(128)->Arg(16 << 10);
BENCHMARK(fg_BenchOpenSSLAes256CBC)->Arg(128)->Arg(16 << 10);

// BENCHMARK_MAIN supplies main, so these runs use the library's default console reporter and print
// no ratio.
BENCHMARK_MAIN();
