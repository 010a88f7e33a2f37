// The option record as the configuration file's text ("%d,...,%d"), so
// tests can compare records and files at a glance.
#pragma once

#include <stdio.h>

#include <string>

#include "launcher/launcher.h"

inline std::string record_text(const option_values &o = option_record)
{
    char text[256];
    snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", o.clock_mhz, o.ram_tweaks, o.frame_limit,
             o.frame_skip, o.interlace, o.sound, o.cpu_percent, o.cpu_bias, o.interpreter, o.cpu_type, o.cpu_core,
             o.game_fix, o.alt_fps, o.auto_save);
    return text;
}
