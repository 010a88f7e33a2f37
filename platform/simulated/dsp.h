// The simulated OSS sound device behind /dev/dsp (used by devices.cpp).
#pragma once

#include <stddef.h>
#include <sys/types.h>

namespace sim {

void dsp_reset();
int dsp_ioctl(unsigned long request, void *arg);
ssize_t dsp_write(const void *buffer, size_t count);

}  // namespace sim
