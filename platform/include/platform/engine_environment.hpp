#pragma once
// Environment variables this process sets to tune its own web engine. The
// engine's processes inherit them from this one; programs started for the
// user (the browser a link opens) must not.

#include <string>
#include <vector>

namespace platform {

// Before the process starts other threads: setenv is unsafe beside a thread
// that reads the environment. Sets `name` to `value` unless it is set
// already; a value the user gave stays, and is passed on as theirs.
void set_engine_variable(const char* name, const char* value);

// Any thread once the process runs: its environment as "NAME=value" texts,
// without the variables that set_engine_variable set.
std::vector<std::string> environment_for_other_programs();

}  // namespace platform
