#pragma once
// The cipher of the secure packet channel: Rijndael with a 32-byte key and a 32-byte block (14 rounds), with
// electronic-code-book, cipher-block-chaining and cipher-feedback buffer operations. Encryption and decryption keep
// separate chains that run on from call to call, so one keyed object serves both directions of a connection.
// The object holds key material: it cannot be copied, moving it empties the source, and destruction wipes it.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/Exception.h"
#include "projects/xrcc/source/XRRijndaelBlock.h"

#include <cstdint>

namespace NXRCC
{
	class CXRRijndael
	{
	public:
		// Failures of the cipher's operations; the message tells which.
		class RijndaelException : public NDvk::NException::CException
		{
		public:
			using NDvk::NException::CException::CException;
		};

		// Buffer modes; every other value means electronic code book.
		static constexpr std::int32_t mc_Mode_ECB = 0;
		static constexpr std::int32_t mc_Mode_CBC = 1;
		static constexpr std::int32_t mc_Mode_CFB = 2;

		static constexpr umint mc_KeyLength = 32;
		static constexpr umint mc_BlockLength = 32;

		CXRRijndael() noexcept;
		~CXRRijndael();
		CXRRijndael(CXRRijndael const &) = delete;
		CXRRijndael &operator=(CXRRijndael const &) = delete;
		// Takes over the whole keyed state (schedules, lengths, chains); the source is wiped and uninitialised.
		CXRRijndael(CXRRijndael &&_Other) noexcept;
		CXRRijndael &operator=(CXRRijndael &&_Other) noexcept;

		// Keys the cipher with the 32 bytes at _pKey: both schedules, all three chains zero, initialised. Replaces any
		// earlier key and chains. A null key throws "Empty key" and changes nothing.
		void f_MakeKey(void const *_pKey);

		// One 32-byte block from input to output (they may be the same buffer); no chain is touched. Throws "Object not
		// Initialized" before f_MakeKey.
		void f_EncryptBlock(void const *_pInput, void *_pOutput) const;
		void f_DecryptBlock(void const *_pInput, void *_pOutput) const;

		// _Length bytes in whole blocks, in order, in the given mode (see mc_Mode_*), continuing this direction's chain.
		// Input and output are the same buffer or do not overlap. Throws "Object not Initialized" before f_MakeKey and
		// "Data not multiple of Block Size" for a length of 0 or not a multiple of 32; a failed call changes no chain.
		void f_Encrypt(void const *_pInput, void *_pOutput, umint _Length, std::int32_t _Mode);
		void f_Decrypt(void const *_pInput, void *_pOutput, umint _Length, std::int32_t _Mode);

		// True once f_MakeKey has keyed the object.
		bool f_IsInitialized() const { return mp_bInitialized; }

	private:
		void fp_CheckInitialized() const;
		void fp_CheckBuffer(umint _Length) const;
		void fp_Wipe() noexcept;

		// Fields stay in this order: the keyed state is handed on to the implementation module as it lies.
		bool mp_bInitialized;
		NRijndael::CRoundKeys mp_EncryptKeys;
		NRijndael::CRoundKeys mp_DecryptKeys;
		std::int32_t mp_KeyLength;
		std::int32_t mp_BlockLength;
		std::int32_t mp_Rounds;
		std::uint8_t mp_InitialChain[mc_BlockLength];
		std::uint8_t mp_EncryptChain[mc_BlockLength];
		std::uint8_t mp_DecryptChain[mc_BlockLength];
	};
}
