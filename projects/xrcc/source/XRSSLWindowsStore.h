#pragma once
// The certificates of a Windows system certificate store, kept apart from the TLS library's headers (the system's
// certificate header defines names that the library uses for its own types).
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"

#include <cstdint>

namespace NXRCC
{
	/// The encoded (DER) certificates of the current user's system store _pStoreName ("ROOT", "CA"); empty when the
	/// store cannot be opened.
	NDvk::NContainer::TCVector<NDvk::NContainer::TCVector<std::uint8_t>> fg_GetSystemStoreCertificates(wchar_t const *_pStoreName);
}
