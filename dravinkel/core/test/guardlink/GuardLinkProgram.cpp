// Uses nothing of the framework itself: the guard for the later library's static must still be the framework's.
#include <cstdio>

int fg_LateStatic();

int main()
{
	std::printf("%d\n", fg_LateStatic());
	return 0;
}
