// Uses nothing of the framework itself: the guard for the later library's static and the storage of its thread-local
// variable must still be the framework's.
#include <cstdio>

int fg_LateStatic();
int fg_LateThreadLocal();

int main()
{
	std::printf("%d %d\n", fg_LateStatic(), fg_LateThreadLocal());
	return 0;
}
