/* Built by the test only to see it fail: none of these is on a user's path. */
#include "device/wiz.h"
#include "platform/simulated/sim.h"
#include "platform/sys.h"

int main(void) { return 0; }
