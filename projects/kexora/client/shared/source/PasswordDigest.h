#pragma once
// The digest a session hands to the implementation module at login instead of the clear password.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

// A 32-byte SHA-256 digest, in the standard byte order. It stands for a password, so it is wiped when it dies.
struct CKXSDK_SHA256Digest
{
	std::uint8_t m_Bytes[32] = {};

	CKXSDK_SHA256Digest() = default;
	CKXSDK_SHA256Digest(CKXSDK_SHA256Digest const &) = default;
	CKXSDK_SHA256Digest &operator=(CKXSDK_SHA256Digest const &) = default;
	~CKXSDK_SHA256Digest();

	bool operator==(CKXSDK_SHA256Digest const &_Other) const = default;
};

// SHA-256 of the code points of a UTF-8 string, each written little-endian in the narrowest unit that holds the
// largest of them: 1 byte below U+0100, 2 bytes up to U+FFFF, else 4 bytes. No terminator, no byte-order mark; the
// empty string hashes no bytes. Decoding follows the framework's lenient UTF-8 rules.
CKXSDK_SHA256Digest fg_GetStringSHA256(NDvk::NStr::CStr const &_String);
