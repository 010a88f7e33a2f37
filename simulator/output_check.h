// Checks of the files and folders a run writes, made before the launcher
// starts, so that a run that could not save its output fails at once
// instead of after the user has played it.
#pragma once

#include <string>

namespace ksim {

// Whether a file can be written at path: its folder exists and lets the
// file be made, or the file exists, is no FIFO or socket (whose writes wait
// for a reader), and opens for writing. The check leaves
// no trace: a file it made is removed again, an existing one is not
// changed. False with a reason in error.
bool check_output_file(const std::string &path, std::string &error);

// Makes the folder and its parents as needed and checks that files can be
// made in it. False with a reason in error.
bool prepare_output_folder(const std::string &path, std::string &error);

// Whether path is a regular file that can be opened for reading. False with
// a reason in error.
bool check_input_file(const std::string &path, std::string &error);

}  // namespace ksim
