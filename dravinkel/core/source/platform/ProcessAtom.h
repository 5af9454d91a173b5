#pragma once
// Process-local atoms carry one 64-bit value (an address inside the publishing module) from the first module
// that publishes it to every later module of the process: the base atom exists exactly when a value is
// published, and the atom named by the base followed by i (decimal) exists exactly when bit i is 1.
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NSys
{
	// Publishes _Value under _pBaseName unless a value is published already. Atoms that the system refuses
	// (table full) leave their bit clear; nothing is reported.
	void fg_PublishAtomValue(wchar_t const *_pBaseName, std::uint64_t _Value);
	// Reads the value published under _pBaseName: false when none is.
	bool fg_ReadAtomValue(wchar_t const *_pBaseName, std::uint64_t &o_Value);
}
