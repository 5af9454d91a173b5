#pragma once
// What the tests against the stand-in server share: its certificate authority and the password digest its module
// expects.
#include "dravinkel/string/source/Str.h"
#include "projects/kexora/client/test/StandInServer.h"

#include <string>

// The authority the stand-in servers of these tests are certified by (made once per process).
NKXStandIn::CTestPKI const &fg_StandInPKI();
// A password's digest as lower-case hexadecimal, the form the stand-in module takes it in.
std::wstring fg_PasswordDigestHex(NDvk::NStr::CStr const &_Password);
