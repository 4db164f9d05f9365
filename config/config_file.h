// The configuration file: config_info kept between runs, in a fixed binary layout.
#pragma once

// 0 when the configuration was read; 1 otherwise (the user has been told). Fields are
// applied as they are read, so a damaged file leaves those before the damage in force.
int getconf(const char* name);
// Writes config_info; every failure is reported to the user.
void write_config(const char* name);
