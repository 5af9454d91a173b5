// Password digest: the unit width chosen by the largest code point, and SHA-256 over those units.
#include "projects/kexora/client/shared/source/PasswordDigest.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
	std::string fg_Hex(CKXSDK_SHA256Digest const &_Digest)
	{
		std::string Text;
		char Digits[3];
		for (std::uint8_t Byte : _Digest.m_Bytes)
		{
			std::snprintf(Digits, sizeof(Digits), "%02x", Byte);
			Text += Digits;
		}
		return Text;
	}

	std::string fg_SHA256Hex(std::vector<std::uint8_t> const &_Bytes)
	{
		CKXSDK_SHA256Digest Digest;
		SHA256(_Bytes.data(), _Bytes.size(), Digest.m_Bytes);
		return fg_Hex(Digest);
	}
}

TEST(PasswordDigest, UnitWidthFollowsTheLargestCodePoint)
{
	struct CCase
	{
		char const *m_pUTF8;
		char const *m_pDigest; // SHA-256 of the expected unit bytes (shown in the comment)
	};
	CCase const Cases[] = {
		// no bytes
		{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		// 61 62 63
		{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		// U+00E9 as the one byte E9, not its UTF-8 form C3 A9
		{"\xC3\xA9", "de2e331d891ae267a7009cb45b4e8830f170e0c937288ea2731a1941c7a53b0d"},
		// Latin-1 bytes 50 61 73 73 77 F6 72 64
		{"Passw\xC3\xB6rd", "7375bd9bc9210aa5684b53bcf064ffd486c8912ed04a0093b293f69cfb62eaea"},
		// a and U+0101: two bytes each, 61 00 01 01
		{"a\xC4\x81", "c6d09b03f70bcd02de609ad51fb41b73abcfc39e8d0cde504ee60ce28cdc267e"},
		// a, U+00E9 and U+1F600: four bytes each, 61000000 e9000000 00f60100
		{"a\xC3\xA9\xF0\x9F\x98\x80", "20b4c1032735d0b5cc5de39fa74ca1b14531d738085282b47dcd334d07a7792b"},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pDigest);
		EXPECT_EQ(fg_Hex(fg_GetStringSHA256(NDvk::NStr::CStr(Case.m_pUTF8))), Case.m_pDigest);
	}
}

TEST(PasswordDigest, LongPasswordsHashEveryUnit)
{
	// Longer than the hashing buffer in every width; the last character decides the width of all before it.
	struct CCase
	{
		char const *m_pLast;
		std::uint32_t m_LastCodePoint;
		int m_Width;
	};
	CCase const Cases[] = {{"\xC3\xBF", 0xFF, 1}, {"\xEF\xBF\xBD", 0xFFFD, 2}, {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4}};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_Width);
		std::string UTF8;
		std::vector<std::uint8_t> Expected;
		for (int i = 0; i < 1000; ++i)
		{
			char Character = char('a' + i % 26);
			UTF8 += Character;
			Expected.push_back(std::uint8_t(Character));
			Expected.insert(Expected.end(), Case.m_Width - 1, 0);
		}
		UTF8 += Case.m_pLast;
		for (int i = 0; i < Case.m_Width; ++i)
			Expected.push_back(std::uint8_t(Case.m_LastCodePoint >> (8 * i)));

		EXPECT_EQ(fg_Hex(fg_GetStringSHA256(NDvk::NStr::CStr(UTF8.c_str()))), fg_SHA256Hex(Expected));
	}
}
