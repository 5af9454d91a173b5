// A library, linked after the framework, whose function-local static and thread-local variable are the program's
// only ones.
#include <cstdlib>

int fg_LateStatic()
{
	static int const s_Value = std::atoi("42");
	return s_Value;
}

namespace
{
	thread_local int t_nCalls = 41;
}

int fg_LateThreadLocal()
{
	return ++t_nCalls;
}
