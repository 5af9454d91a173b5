// A library, linked after the framework, whose function-local static is the program's only one.
#include <cstdlib>

int fg_LateStatic()
{
	static int const s_Value = std::atoi("42");
	return s_Value;
}
