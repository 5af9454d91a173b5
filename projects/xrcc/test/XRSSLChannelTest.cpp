#include "projects/xrcc/source/XRSSL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(XRSSLChannelKey, ReadsHexadecimalPairsOfTheSecretText)
{
	struct CCase
	{
		char const *m_pName;
		std::string m_Secret;
		std::string m_Expected; // hexadecimal of the leading key bytes; the rest are zero
	};
	std::string Forty = "00112233445566778899aabbccddeeff01234567";
	CCase const Cases[] = {
		{"40 digits fill 20 bytes", Forty, Forty},
		{"first byte zero gives nothing", std::string("\0" "1122", 5), ""},
		{"blanks around each digit are skipped", " 1\t2\r\n3\b4 ", "1234"},
		{"a pair that is not two digits gives 0", "1z2233", "002233"},
		{"the text ends at a zero byte, also inside a pair", std::string("1122\0" "33", 7), "1122"},
		{"an odd digit at the end is dropped", "abc", "ab"},
		{"more than 64 digits stop after 32 bytes", std::string(70, 'f'), std::string(64, 'f')},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		std::uint8_t Key[32];
		std::memset(Key, 0x55, sizeof(Key));
		CXRSSL::CConnection::fs_KeyFromSecret(reinterpret_cast<std::uint8_t const *>(Case.m_Secret.data()), mint(Case.m_Secret.size()), Key);
		std::string Hex;
		char const *pDigits = "0123456789abcdef";
		for (std::uint8_t Byte : Key)
		{
			Hex += pDigits[Byte >> 4];
			Hex += pDigits[Byte & 15];
		}
		EXPECT_EQ(Case.m_Expected + std::string(64 - Case.m_Expected.size(), '0'), Hex);
	}
}
