// 16.16 fixed-point arithmetic shared by the script VM and the console.
#include "console/math.h"
